// Small file helpers shared by the registry store and the INI functions.
#pragma once

#include <optional>
#include <string>

namespace vw::detail {

// The whole file, or nullopt when it cannot be read (errno tells why).
std::optional<std::string> ReadWholeFile(const std::string& path);
// Replaces the file atomically: a temporary file beside it, flushed, then renamed over it.
// A new file gets the given mode; an existing file keeps its own; a link keeps pointing to it.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode);
// Lower-case ASCII copy, for keys compared without case.
std::string FoldCase(std::string s);

// Holds an exclusive advisory lock on "<path>.lock" while alive, so that read-modify-write
// cycles of several processes on one file do not lose each other's changes. held() is false
// when the lock file could not be opened or locked: the caller must not write then.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vw::detail
