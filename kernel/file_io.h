// Whole reads and writes on file descriptors, a descriptor holder and the mode of outputs,
// for the kernel's own file work (the incremental writer, the two-phase packages, copies and
// revision exports).
// Each call either moves every byte it was asked to or answers false; an interrupted call
// is repeated.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Util/output_mode.h"

namespace vemo_io {

// Closes the descriptor it holds (a negative one is no descriptor).
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Reads exactly len bytes at off; false on an error or when the file ends first.
inline bool pread_all(int fd, void* dst, size_t len, int64_t off) {
  auto* p = static_cast<unsigned char*>(dst);
  while (len) {
    ssize_t n = ::pread(fd, p, len, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    off += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Writes exactly len bytes at off.
inline bool pwrite_all(int fd, const void* src, size_t len, int64_t off) {
  auto* p = static_cast<const unsigned char*>(src);
  while (len) {
    ssize_t n = ::pwrite(fd, p, len, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    off += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Writes exactly len bytes at the descriptor's position.
inline bool write_all(int fd, const void* src, size_t len) {
  auto* p = static_cast<const unsigned char*>(src);
  while (len) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Appends the whole file at path to fd (at its position); false when the file cannot be
// read or a write fails.
inline bool copy_file_into(const char* path, int fd) {
  Fd in(::open(path, O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return false;
  // The kernel copies (or shares the blocks, where the file system can) without passing the
  // bytes through this process; where it cannot, the loop below does it.
  for (;;) {
    ssize_t n = ::copy_file_range(in.fd, nullptr, fd, nullptr, size_t{1} << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0) break;
  }
  unsigned char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(fd, buf, static_cast<size_t>(n))) return false;
  }
}

// The mode of an output the user asked for (a sealed or saved document, an attachment, an
// exported file) that is written to a temporary file and renamed over `target`: the one rule
// of every deliverable (Util/output_mode.h). Private working files keep their 0600.
inline mode_t output_mode(const char* target) { return vemo_output_mode(target ? target : ""); }

}  // namespace vemo_io
