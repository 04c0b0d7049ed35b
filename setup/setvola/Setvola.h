// The set-up tool's jobs: write the seal-service settings into the registry store and into
// duz.ini (beside the program, then into the OFD reader plug-in's folder), and report what is
// stored now.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "SetupIni.h"

// The key below HKEY_CURRENT_USER.
extern const char* const kVemoKey;

// 0; -3 the key can be neither opened nor created, or a value cannot be written; -4 bOnline is
// neither 0 nor 1 (nothing is written then).
int WriteRegistrySettings(const SetupConfig& config);
// The ten CRLF-ended lines of duz.ini.
std::string DuzIniText(const SetupConfig& config);
// The registry store can take the values, checked without changing it: the store is absent or
// a file that can be read, and its folder takes a new file (a probe made and removed at once),
// or the nearest folder above it that is there does, so that the store's folder can be made.
// false with the reason in words.
bool CheckRegistryStore(std::string& reason);

// duz.ini replaced in two steps, so that every copy is known to be writable before any is
// replaced: Prepare writes the text to a new temporary file beside each target (beside the
// program, or in out_folder when it is not empty, and in the plug-in's folder when that
// exists); Commit renames them over the targets. A file that is replaced keeps its mode; a new
// one gets 0666 less the umask, the plug-in's the mode of the one beside the program.
// Temporary files that are not committed are removed.
class DuzIniUpdate {
 public:
  DuzIniUpdate() = default;
  DuzIniUpdate(const DuzIniUpdate&) = delete;
  DuzIniUpdate& operator=(const DuzIniUpdate&) = delete;
  ~DuzIniUpdate();

  // 0; -1 the program's folder is unknown; -5 duz.ini cannot be written beside the program
  // (or into out_folder); -6 not into the plug-in's folder. Every target is tried: Failures
  // names each one that cannot be written, and why.
  int Prepare(const SetupConfig& config, const std::string& out_folder = {});
  // 0; -5 or -6 as above when a rename fails (the plug-in's failure reported on errors as
  // "CopyFile src:%s, dst:%s").
  int Commit(FILE* errors);
  struct Failure {
    std::string path;
    std::string reason;
  };
  const std::vector<Failure>& Failures() const { return failures_; }

 private:
  struct Staged {
    std::string target;
    std::string temp;
  };
  bool Stage(const std::string& target, const std::string& bytes, const std::string& made_from);
  std::vector<Staged> staged_;
  std::vector<Failure> failures_;
};

// The report of the registry values and of the plug-in's duz.ini.
void PrintConfiguration(FILE* out);

// The folder of the running program (no trailing slash); empty when unknown.
std::string GetProgramFolder();
// $VEMO_PROGRAM_FILES, else /opt.
std::string GetProgramFilesX86Folder();
// <program files>/VemoClient/OFDPlugin/Vemo/
std::string PluginFolder();
