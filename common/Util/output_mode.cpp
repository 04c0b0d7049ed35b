#include "Util/output_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

mode_t vemo_current_umask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  // Without /proc the mask can only be read by setting it: set and restore at once, under a
  // lock so that two readers never see each other's placeholder.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask & 0777;
}

mode_t vemo_output_mode(const std::string& target, const std::string& made_from) {
  struct stat st {};
  if (!target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = vemo_current_umask();
  if (!made_from.empty() && ::stat(made_from.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777 & ~mask;
  return 0666 & ~mask;
}

bool vemo_sync_parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
