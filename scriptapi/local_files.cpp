/*
 * Turns caller text into local paths and bytes, reads and replaces files, and hands finished files
 * to a viewer. Replacement goes through a temporary file beside the target: construct, write, then
 * commit, and whatever is not committed is removed on destruction. Opening goes to an installed
 * hook if there is one, else to xdg-open in a detached process. The hook is the only state shared
 * between calls, and a mutex guards it.
 */
#include "local_files.h"

#include "Util/output_mode.h"
#include "Util/vemo_util.h"

#include <win32/win32.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corvane {

std::optional<std::string> LocalPath(std::u16string_view path) {
  // The C file functions stop at the first NUL, so a name containing one would reach a different,
  // shorter path.
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::string s = vemo_ws2s(path);
  // PATH_MAX includes the terminator, so a string of exactly that length is already too long.
  if (s.empty() || s.size() >= PATH_MAX) return std::nullopt;
  return s;
}

bool CreateParentFolders(const std::string& path) {
  const size_t last = path.rfind('/');
  // "a.pdf" and "/a.pdf" have no parent to create.
  if (last == std::string::npos || last == 0) return true;
  return vw::CreateDirectories(path.substr(0, last));
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  // fread returns 0 both at the end and on an error; only ferror, asked before fclose, tells them
  // apart. An empty file gives an empty vector, not nullopt.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return bytes;
}

ReplacingFile::ReplacingFile(const std::string& path) {
  // Through a link the file it leads to is replaced and the link stays; a device, a FIFO, a
  // socket, a folder or a loop of links is never replaced: no part file is even made for it.
  const vemo_output_place place = vemo_output_place_of(path);
  if (place.error != 0) return;
  path_ = place.file;
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (base.empty()) return;
  // The temporary file shares the target's folder because rename cannot cross file systems.
  temp_ = vw::CreateUniqueFile(folder, "." + base + ".", ".part");
  if (!temp_.empty()) fd_ = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  // Runs after a failed or skipped commit; a successful one has cleared temp_.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacingFile::write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (fd_ >= 0 && size > 0) {
    ssize_t w = ::write(fd_, p, size);
    // An interrupted write took nothing, so it is repeated; a short one continues from the
    // advanced pointer.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    size -= static_cast<size_t>(w);
  }
  return fd_ >= 0;
}

// The mode and data are settled before the rename, so readers of the path see the old file or the
// complete new one. It works once: afterwards fd_ is -1 and further calls return false.
bool ReplacingFile::commit() {
  if (fd_ < 0) return false;
  // The user's files get the mode of the file they replace, else that of a new file (0666
  // less the umask), not the private 0600 of the temporary name.
  bool ok = ::fchmod(fd_, vemo_output_mode(path_)) == 0 && ::fsync(fd_) == 0;
  // close can report a late write error, which must also stop the rename.
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  // A node swapped in meanwhile is not replaced either.
  if (ok && vemo_output_still_replaceable(path_) && ::rename(temp_.c_str(), path_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  return false;
}

bool ReplaceFile(const std::string& path, const uint8_t* data, size_t size) {
  ReplacingFile file(path);
  return file.write(data, size) && file.commit();
}

std::optional<std::vector<uint8_t>> DecodeHexText(std::string_view text, uint32_t size) {
  // Halving rounds down: 5 characters hold 2 bytes, so a size of 3 is refused. Surplus text is
  // ignored.
  if (text.size() / 2 < size) return std::nullopt;
  auto digit = [](unsigned char c) -> int {
    // Both letter cases map to 10 and up: 'a' is 97 - 87, 'A' is 65 - 55. "4a" becomes 16 * 4 + 10
    // = 74.
    if (c > 96) return c - 87;
    if (c > 64) return c - 55;
    if (c < 48) return c & 0x0f;
    return c - 48;
  };
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(16 * digit(static_cast<unsigned char>(text[2 * size_t{i}])) +
                                    digit(static_cast<unsigned char>(text[2 * size_t{i} + 1])));
  return bytes;
}

std::string AnswerFolder() {
  std::string dir = vw::PrivateTempDir("PDFTemp");
  if (dir.empty()) return dir;
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string AnswerName(std::time_t t, const std::string& extension) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(name, sizeof name, "vemo%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return name + extension;
}

namespace {
std::mutex g_hookMutex;
ShellOpenHook g_shellOpen;

// The program's path from PATH, found before forking (only exec-safe calls follow fork).
std::string find_program(const char* name) {
  const char* env = std::getenv("PATH");
  std::string paths = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  // The <= lets the last entry through; begin then becomes size + 1 and ends the loop.
  while (begin <= paths.size()) {
    size_t end = paths.find(':', begin);
    if (end == std::string::npos) end = paths.size();
    std::string dir = paths.substr(begin, end - begin);
    // Empty and relative entries are skipped, as they would depend on the current folder.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    begin = end + 1;
  }
  return {};
}

bool xdg_open(const std::string& path, const std::string& folder) {
  const std::string program = find_program("xdg-open");
  if (program.empty()) return false;
  char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
  // Two forks: the viewer is not our child, so it needs no reaping and outlives the caller.
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      if (!folder.empty()) (void)::chdir(folder.c_str());
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  // Without the retry, an interrupted wait would leave status at 0, which reads as success.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // True means the second fork worked; a failed execv ends the grandchild with 127, unseen here.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

ShellOpenHook SetShellOpenHook(ShellOpenHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  ShellOpenHook old = std::move(g_shellOpen);
  g_shellOpen = std::move(hook);
  return old;
}

bool ShellOpen(const std::string& path, const std::string& folder) {
  ShellOpenHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    // Copied under the lock but called outside it, so a hook may itself call SetShellOpenHook
    // without deadlock.
    hook = g_shellOpen;
  }
  return hook ? hook(path, folder) : xdg_open(path, folder);
}

}  // namespace corvane
