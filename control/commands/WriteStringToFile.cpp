#include "commands/WriteStringToFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Util/output_mode.h"
#include "Util/vemo_log.h"

namespace {

bool Fail(const std::string& path, const char* step) {
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "WriteStringToFile %s failed (%s): %s", step,
                 std::strerror(errno), path.c_str());
  return false;
}

// A new file beside target with O_EXCL; its name on success.
int CreateBeside(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    name = target + suffix;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WriteStringToFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) {
    errno = ENOENT;
    return Fail(path, "open");
  }
  // Through a link the file it leads to is replaced and the link stays; only a regular file,
  // or nothing yet, is replaced: never a device, a FIFO, a socket, a folder or a loop of links.
  const vemo_output_place place = vemo_output_place_of(path);
  if (place.error != 0) {
    errno = place.error;
    return Fail(path, "open");
  }
  const std::string& target = place.file;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;

  std::string temp;
  int fd = CreateBeside(target, temp);
  if (fd < 0) return Fail(path, "open");
  bool ok = true;
  const char* step = "write";
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      ok = false;
    } else {
      done += static_cast<size_t>(w);
    }
  }
  if (ok && exists && ::fchmod(fd, st.st_mode & 07777) != 0) ok = false, step = "chmod";
  if (ok && ::fsync(fd) != 0) ok = false, step = "sync";
  if (::close(fd) != 0 && ok) ok = false, step = "close";
  if (ok && !vemo_output_still_replaceable(target)) ok = false, step = "replace";
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false, step = "rename";
  if (!ok) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return Fail(path, step);
  }
  return true;
}
