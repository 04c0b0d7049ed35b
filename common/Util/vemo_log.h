// The trace log ("Kalvo.log") and the simple log that share one file, and trace scopes.
//
// A trace record is one line:
//   [Thu Dec 17 01:13:58 2026] [trace ] [tId:1234] pdfapp.cpp(88): status(0), message
// Records whose level is above the threshold are dropped without touching the file; the file
// is opened by the first record and kept open, each record goes to it in one unbuffered append
// (nothing is lost when the process dies), a file removed or moved away is opened anew by the
// next record, and when the file has grown beyond 10 MiB it moves to "<log>1" (one old
// generation is kept). Records go to the file only: before
// vemo_log_init has run, when the file cannot be opened or written, or when a record would
// take it past the process's file-size limit (ulimit -f), they are dropped; writing a record
// never changes errno and never raises SIGXFSZ, so a log that cannot grow never ends or
// fails the work it records. With
// VEMO_LOG_ECHO=1 in the environment every record is also written to standard error.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

// Levels, as the kernel uses them: 3 failures, 4 warnings, 8 everything else.
enum {
  VEMO_LOG_EMERG = 0,
  VEMO_LOG_ALERT = 1,
  VEMO_LOG_CRIT = 2,
  VEMO_LOG_ERROR = 3,
  VEMO_LOG_WARN = 4,
  VEMO_LOG_NOTICE = 5,
  VEMO_LOG_INFO = 6,
  VEMO_LOG_DEBUG = 7,
  VEMO_LOG_TRACE = 8,
};

// Room for one record, header and newline included.
constexpr int VEMO_LOG_BUFFER_SIZE = 8192;
// The log moves to its old generation once it exceeds this many bytes.
constexpr long VEMO_LOG_MAX_SIZE = 0xA00000;

struct vemo_log_level_t {
  const char* name;  // padded with spaces to six characters, printed as it stands
  int level;
};
// Nine rows, emerg to trace, then {nullptr, -1}.
extern const vemo_log_level_t vemo_log_levels[10];

// ---------------------------------------------------------------- trace log
// True when VEMO_LOG_ECHO=1 asks for records on standard error as well.
bool vemo_log_echo();
// Writes one record when level <= the threshold. file may be null (no source position).
void vemo_log_write(const char* file, int line, int level, unsigned status, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The same with an argument list, for wrappers.
void vemo_log_write_v(const char* file, int line, int level, unsigned status, const char* format, va_list args);
// Builds the record header into buffer (VEMO_LOG_BUFFER_SIZE bytes); returns its length.
int vemo_log_header(char* buffer, const char* file, int line, int level, unsigned status);
// Header, message and newline in one buffer, one write to the stream, flushed. Null stream: nothing.
void vemo_log_vwrite(FILE* stream, const char* file, int line, int level, unsigned status, const char* format,
                     va_list args);

// The log start-up: path = vemo_get_log_dir("", folder) + file_name (file_name alone, in the
// current folder, when the folder cannot be made), threshold "trace", and the simple log on the
// same file. Runs again on every call.
void vemo_log_init(const std::string& file_name = "Kalvo.log", const std::string& folder = "VArovAze");
// Sets the threshold from a level name ("trace", "error", ...); an unknown name changes nothing.
// Returns true when the name matched.
bool vemo_log_level_by_name(const char* name);

// Process-wide log state. The path is empty until the start-up has run.
std::string vemo_log_get_path();
void vemo_log_set_path(const std::string& path);  // empty: records are dropped
int vemo_log_get_level();
void vemo_log_set_level(int level);
// The preservation control's record header: "[tId%d] " and level names without padding.
void vemo_log_set_compact_header(bool compact);

// ---------------------------------------------------------------- simple log
// Records "[%Y-%m-%d %H:%M:%S] file(line): message"; no level, thread, status or size limit.
void vemo_log_init_simple(const char* path);
// 0 written, -1 when the file cannot be opened. a and b are accepted and not used.
int vemo_log_simple(const char* file, int line, int a, int b, const char* format, ...);
// The simple formatter: after "%", "c", "d" and "s" print the next argument as a character, a
// decimal int or a string; "%" and newlines print nothing; every other character prints itself.
void vemo_log_format_simple(FILE* stream, const char* file, int line, const char* format, va_list args);

// ---------------------------------------------------------------- trace scopes
// One per traced call, on the caller's stack. begin writes "[<function> start]", end writes
// "[<function> end][Time consume <n> ms]" with the wall-clock milliseconds since begin, both at
// level trace with the base name of the source file and the line given to begin.
struct vemo_trace_scope {
  char file[256];
  char function[256];
  int line;
  int64_t start_ms;  // steady clock
};

// A null function name leaves the scope untouched and writes nothing (and end then writes
// nothing either for a scope that was cleared to zero).
vemo_trace_scope* vemo_trace_begin(vemo_trace_scope* scope, const char* file, const char* function,
                                   const int* line);
void vemo_trace_end(vemo_trace_scope* scope);
// Milliseconds since the scope began (what the end line prints).
int vemo_trace_elapsed_ms(const vemo_trace_scope* scope);

// Opens a trace scope for the lifetime of the object:
//   VemoTraceScope trace(__FILE__, "PDF_Client_Init", __LINE__);
// or VEMO_TRACE_SCOPE("PDF_Client_Init"). Never throws.
class VemoTraceScope {
 public:
  VemoTraceScope(const char* file, const char* function, int line) noexcept : scope_{} {
    vemo_trace_begin(&scope_, file, function, &line);
  }
  ~VemoTraceScope() { vemo_trace_end(&scope_); }
  VemoTraceScope(const VemoTraceScope&) = delete;
  VemoTraceScope& operator=(const VemoTraceScope&) = delete;
  int elapsed_ms() const noexcept { return vemo_trace_elapsed_ms(&scope_); }
  const char* function() const noexcept { return scope_.function; }

 private:
  vemo_trace_scope scope_;
};

#define VEMO_TRACE_CAT2(a, b) a##b
#define VEMO_TRACE_CAT(a, b) VEMO_TRACE_CAT2(a, b)
#define VEMO_TRACE_SCOPE(name) VemoTraceScope VEMO_TRACE_CAT(vemo_trace_, __LINE__)(__FILE__, name, __LINE__)
