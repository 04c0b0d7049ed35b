#include "methods/StagedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "core/ControlUtil.h"

namespace {

std::string FolderWithSlash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Copies the regular file at src into the open file out; a folder, device or pipe named as
// the source is refused rather than read.
bool CopyInto(const std::string& src, int out) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[1 << 16];
  while (ok) {
    const ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    ok = WriteAll(out, buffer, static_cast<std::size_t>(r));
  }
  ::close(in);
  return ok && ::fsync(out) == 0;
}

}  // namespace

std::string StageCopy(const std::string& folder, const std::string& src) {
  if (folder.empty()) return {};
  const std::string dir = FolderWithSlash(folder);
  // Four hex digits as the Windows function gives them, starting at a random point and
  // stepping on past names that are taken.
  std::random_device rd;
  const unsigned start = rd() & 0xFFFFu;
  for (unsigned k = 0; k < 0x10000u; ++k) {
    const unsigned n = (start + k) & 0xFFFFu;
    if (n == 0) continue;
    char name[16];
    std::snprintf(name, sizeof name, "vmo%X.tmp", n);
    const std::string path = dir + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    // The copy goes through the descriptor of the file just made: nothing can put another
    // file or a link in its place between making and filling.
    bool ok = CopyInto(src, fd);
    ok = ::close(fd) == 0 && ok;
    if (ok) return path;
    ::unlink(path.c_str());
    return {};
  }
  return {};
}

void DeleteStagedCopies(const std::string& folderText) {
  const std::string pattern = folderText + "vmo*.tmp";
  const std::size_t slash = pattern.rfind('/');
  if (slash == std::string::npos)
    DeleteFilesByPattern(".", pattern);
  else
    DeleteFilesByPattern(slash == 0 ? "/" : pattern.substr(0, slash), pattern.substr(slash + 1));
}

bool CopyFileReplacing(const std::string& src, const std::string& dst) {
  if (src.empty() || dst.empty()) return false;
  struct stat target {};
  const bool exists = ::lstat(dst.c_str(), &target) == 0;
  // A read-only target stays as it is, as the system's copy leaves it.
  if (exists && (!S_ISREG(target.st_mode) || ::access(dst.c_str(), W_OK) != 0)) return false;
  const std::size_t slash = dst.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : dst.substr(0, slash + 1);
  std::string temp = (slash == std::string::npos ? std::string("./") : dir) + ".vmocopy-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = CopyInto(src, fd);
  // An overwritten file keeps its permissions; a new one gets the usual ones under umask.
  if (ok) {
    mode_t mode = target.st_mode & 07777;
    if (!exists) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ok = ::fchmod(fd, mode) == 0;
  }
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), dst.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

