/*
 * Settles where an output lands, whether it may replace what is there and which permission bits it
 * gets. A writer such as DownloadFile asks for the place, fills a part file beside it, sets the
 * mode, checks the place again right before the rename and then syncs the folder. Both looks share
 * refusal_for, so they agree on which kinds of file may be replaced.
 */
#include "Util/output_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

mode_t vemo_current_umask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    // The mask is printed in octal, hence %o, and the blank in the format also matches a tab.
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  // Without /proc the mask can only be read by setting it: set and restore at once, under a
  // lock so that two readers never see each other's placeholder.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // With 022 as the placeholder, a file another thread creates in between is still not writable
  // for group or others.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask & 0777;
}

mode_t vemo_output_mode(const std::string& target, const std::string& made_from) {
  struct stat st {};
  if (!target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = vemo_current_umask();
  // A source of 0755 under a mask of 027 gives 0750.
  if (!made_from.empty() && ::stat(made_from.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777 & ~mask;
  return 0666 & ~mask;
}

namespace {

// The kinds of file an output may replace: a regular file, or none.
int refusal_for(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

vemo_output_place vemo_output_place_of(const std::string& path) {
  constexpr int kMaxLinks = 40;  // the system's own bound on a path's links
  vemo_output_place place{path, 0};
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(place.file.c_str(), &st) != 0) {
      if (errno != ENOENT) place.error = errno;
      return place;
    }
    if (!S_ISLNK(st.st_mode)) {
      place.error = refusal_for(st);
      return place;
    }
    // Forty links ending at a file pass; a forty-first gives ELOOP.
    if (hops == kMaxLinks) {
      place.error = ELOOP;
      return place;
    }
    // readlink cuts without notice, so a completely filled buffer means the link grew since lstat.
    // Some links report size 0, for which PATH_MAX is used.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(place.file.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
      // Changed or gone under us: where the output would land is not known.
      place.error = n < 0 && errno != 0 ? errno : EINVAL;
      return place;
    }
    target.resize(static_cast<size_t>(n));
    if (target[0] == '/') {
      place.file = target;
    } else {
      // A link /a/b/l to ../c becomes /a/b/../c; a link named without a slash gives its target as
      // it stands.
      const size_t slash = place.file.find_last_of('/');
      place.file = slash == std::string::npos ? target : place.file.substr(0, slash + 1) + target;
    }
  }
}

std::string vemo_output_file(const std::string& path) { return vemo_output_place_of(path).file; }

std::string vemo_output_refusal(const std::string& path, int error) {
  switch (error) {
    case 0: return {};
    case EISDIR: return path + " is a folder: it is not replaced";
    case EINVAL: return path + " is not a regular file: it is not replaced";
    case ELOOP:
      return path + ": too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced";
    default: return path + ": " + std::strerror(error);
  }
}

bool vemo_output_still_replaceable(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT;
  const int error = S_ISLNK(st.st_mode) ? EINVAL : refusal_for(st);
  if (error == 0) return true;
  errno = error;
  return false;
}

bool vemo_sync_parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "a.pdf" gives ".", "/a.pdf" gives "/" and "/x/a.pdf" gives "/x".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
