/*
 * Every write to a target goes through ReplaceFile: it resolves the place, opens a PartFile beside
 * it, lets a callback fill it, sets the mode, syncs, checks the place again and renames.
 * CopyReplacing and WriteReplacing differ only in the callback, CopyInto or WriteAll. Failed steps
 * simply return, because the destructors of Fd and PartFile close and unlink what is left.
 */
#include "methods/WorkingFiles.h"

#include "Util/output_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace viewfiles {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A new file "<target>.<random>.part", made exclusively; removed unless renamed.
struct PartFile {
  std::string path;
  Fd file;
  bool kept = false;
  // path stays empty until Open succeeds, so a failed Open never unlinks a file that somebody else
  // made.
  ~PartFile() {
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
  bool Open(const std::string& target) {
    std::random_device rd;
    for (int attempt = 0; attempt < 8; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(rd()));
      const std::string candidate = target + suffix;
      // O_EXCL makes an existing name fail instead of being overwritten; 0600 keeps the
      // half-written content private until ReplaceFile sets the final mode.
      file.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (file.fd >= 0) {
        path = candidate;
        return true;
      }
      // Only a taken name is worth another random suffix; an error such as a missing folder would
      // come back on each try.
      if (errno != EEXIST) return false;
    }
    return false;
  }
  bool Commit(const std::string& target) {
    const int fd = file.fd;
    // Forgotten before the close, so the destructor cannot close the same number again after it
    // was reused.
    file.fd = -1;
    // close can still report a failed write; the rename is then skipped and the old target stays.
    if (::close(fd) != 0) return false;
    if (::rename(path.c_str(), target.c_str()) != 0) return false;
    kept = true;
    return true;
  }
};

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    // A short write is normal: if 4 of 10 bytes are taken, p moves on by 4 and the loop writes the
    // other 6.
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool CopyInto(const std::string& source, int out) {
  Fd in;
  // Without O_NONBLOCK, opening a pipe would wait for a writer before the type check below could
  // refuse it.
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in.fd < 0) return false;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t r = ::read(in.fd, buffer.data(), buffer.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(r))) return false;
  }
}

Replaced ReplaceFile(const std::string& target, const std::function<bool(int fd)>& fill, const std::string& madeFrom) {
  if (target.empty()) return Replaced::kCannotCreate;
  // Through a link the file it leads to is replaced and the link stays; a loop of links is
  // refused like a device or a folder, never replaced by a file of its own.
  const vemo_output_place place = vemo_output_place_of(target);
  if (place.error != 0) {
    errno = place.error;
    return Replaced::kCannotCreate;
  }
  PartFile part;
  if (!part.Open(place.file)) return Replaced::kCannotCreate;
  bool ok = fill(part.file.fd);
  // fchmod is not reduced by the umask, and it comes before the rename so the target never appears
  // with the temporary 0600.
  if (ok) ok = ::fchmod(part.file.fd, vemo_output_mode(place.file, madeFrom)) == 0;
  // Synced before the rename, so a crash cannot leave the new name on data that was not yet
  // stored.
  if (ok) ok = ::fsync(part.file.fd) == 0;
  // A node swapped in meanwhile is not replaced either.
  if (ok && !vemo_output_still_replaceable(place.file)) return Replaced::kCannotCreate;
  return ok && part.Commit(place.file) ? Replaced::kDone : Replaced::kFailed;
}

bool CopyReplacing(const std::string& source, const std::string& target, const std::string& madeFrom) {
  if (source.empty()) return false;
  return ReplaceFile(target, [&source](int fd) { return CopyInto(source, fd); }, madeFrom) == Replaced::kDone;
}

bool WriteReplacing(const std::string& path, const void* data, std::size_t length) {
  return ReplaceFile(path, [&](int fd) { return WriteAll(fd, data, length); }) == Replaced::kDone;
}

int ReadWhole(const std::string& path, std::uintmax_t limit, std::vector<unsigned char>& out) {
  out.clear();
  Fd in;
  in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return 1;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  // Checked before the buffer is sized: with a limit of 100, a file of 100 bytes is read and one
  // of 101 gives 2.
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return 2;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t r = ::read(in.fd, out.data() + done, out.size() - done);
    if (r < 0 && errno == EINTR) continue;
    // Zero here means the file shrank after fstat, which counts as a failed read.
    if (r <= 0) return 1;
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

}  // namespace viewfiles

namespace viewfiles {

bool IsWebAddress(const std::string& text) {
  return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

}  // namespace viewfiles
