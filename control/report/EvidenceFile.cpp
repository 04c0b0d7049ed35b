/*
 * Creates a uniquely named file beside the target, fills and syncs it, then renames it into place.
 * `ok` keeps the first failure: later steps are skipped, but the descriptor is still closed and
 * the temporary name removed.
 */
#include "report/EvidenceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace report {
namespace {

// umask() can only be read by setting it, so the old value is put back at once.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone; with a umask of 022 this widens it to 0644.
  bool ok = fchmod(fd, 0666 & ~CurrentUmask()) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

}  // namespace report
