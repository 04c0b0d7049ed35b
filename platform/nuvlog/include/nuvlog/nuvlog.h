// NuvLogLib on Linux: one log file per module under the user's log folder.
//
//   LogInitializeA("Viscalo");
//   LogOutputA("Viscalo", __FILE__, __LINE__, 1, "call %s successed", "x");
//   LogTerminateA();
//
// Files: <folder>/<module>.log, where the folder is $XDG_DATA_HOME/Vemo/NuvLog (else
// ~/.local/share/Vemo/NuvLog); folder mode 0700, files 0600. A file that has reached 10 MiB
// is moved to <module>.log.1 (one backup) before the next record. Each record is one line:
//   2026-12-17 09:30:05.123 L3 [pid 1234 tid 1240] display_mode.cpp(57): text
// (local time; the level as given; the source file without its folders).
// All calls are thread-safe; records of one process never interleave within a line.
#pragma once

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

// Starts logging for a module (letters, digits, '_', '-', '.'; at most 64 bytes). Creates the
// folder when missing and writes a start line. Returns 0, or -1 when the name is not
// acceptable or the folder or file cannot be made (the module then logs nothing).
int LogInitializeA(const char* moduleName);

// Writes one record for an initialised module. Returns 0, or -1 when the module is not
// initialised, an argument is null or the record could not be written.
int LogOutputA(const char* moduleName, const char* sourceFile, int line, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Ends logging of every initialised module; later records are dropped until the next
// LogInitializeA. Returns 0.
int LogTerminateA(void);

#ifdef __cplusplus
}

namespace nuvlog {
// The folder the log files go to (not created); empty when no home folder is known.
std::string LogFolder();
// The file a module's records go to.
std::string LogFilePath(const std::string& moduleName);
// Size at which a file is moved to its backup.
inline constexpr long long kMaxFileSize = 10LL * 1024 * 1024;
}  // namespace nuvlog
#endif
