#include "methods/StagedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "core/ControlUtil.h"
#include "methods/WorkingFiles.h"

namespace {

std::string FolderWithSlash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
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
    bool ok = viewfiles::CopyInto(src, fd) && ::fsync(fd) == 0;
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
  // An overwritten file keeps its permissions; a new one gets the usual ones under umask.
  return viewfiles::CopyReplacing(src, dst);
}

