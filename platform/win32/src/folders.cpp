// Per-user folders and the private working folder with its temporary files.
#include "win32/win32.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vw {
namespace {

// Takes HOME when it is an absolute path, otherwise the passwd entry of the effective user; empty
// when neither gives a folder.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgDir(const char* variable, const char* fallback_below_home) {
  const char* v = std::getenv(variable);
  if (v && v[0] == '/') return v;
  std::string home = HomeDir();
  if (home.empty()) return {};
  return home + "/" + fallback_below_home;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder we may keep private files in: a real folder (not a link), ours, closed to others.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A folder that already exists is accepted only if it passes IsPrivateFolder, since the name may
// have been made by someone else or with a wider mode.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

// Gives two hex digits for each random byte, for at most 16 bytes; empty when getrandom fails.
std::string RandomHex(size_t bytes) {
  unsigned char buf[16];
  if (bytes > sizeof buf) bytes = sizeof buf;
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(buf + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    out += digits[buf[i] >> 4];
    out += digits[buf[i] & 15];
  }
  return out;
}

}  // namespace

// Makes each part in turn: for "/a/b" it tries "/a", then "/a/b". Repeated slashes give empty
// parts, which are skipped, and a relative path starts from the working directory. The mode, less
// the umask, applies only to folders made here.
bool CreateDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string current;
  size_t pos = 0;
  if (path[0] == '/') {
    current = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    if (!current.empty() && current.back() != '/') current += '/';
    current += part;
    if (mkdir(current.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file too, so the full path must still prove to be a
  // directory.
  return IsDirectory(path);
}

std::string LocalAppDataDir() {
  std::string dir = XdgDir("XDG_DATA_HOME", ".local/share");
  if (dir.empty() || !CreateDirectories(dir, 0700)) return {};
  return dir;
}

std::string ConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

// Picks a base folder, then walks sub below it, and returns an empty string as soon as one folder
// is not private. With a usable XDG_RUNTIME_DIR and sub "a/b", the result ends in "/vemo/a/b".
// Otherwise the base lies under TMPDIR or /tmp and carries the effective user id, so that users
// sharing that place get different names.
std::string PrivateTempDir(const std::string& sub) {
  std::string base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    base = std::string(runtime) + "/vemo";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    base = root + "/vemo-" + std::to_string(geteuid());
  }
  if (!MakePrivateFolder(base)) return {};
  // Each part of the sub path becomes a private folder of its own.
  size_t pos = 0;
  while (pos < sub.size()) {
    size_t slash = sub.find('/', pos);
    if (slash == std::string::npos) slash = sub.size();
    std::string part = sub.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    // A ".." part would step out of the base folder, so the whole request fails.
    if (part == "." || part == "..") return {};
    base += "/" + part;
    if (!MakePrivateFolder(base)) return {};
  }
  return base;
}

// Creates an empty file named prefix, pid, dash, 12 hex digits, suffix, and returns its path with
// the descriptor already closed. RemoveStaleFiles parses this name, so the two must change
// together.
std::string CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  if (dir.empty() || prefix.find('/') != std::string::npos || suffix.find('/') != std::string::npos) return {};
  std::string folder = dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string random = RandomHex(6);
    if (random.empty()) return {};
    std::string path = folder + "/" + prefix + std::to_string(getpid()) + "-" + random + suffix;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Only a name clash is worth another random name.
    if (errno != EEXIST) return {};
  }
  return {};
}

// Signal 0 delivers nothing and only tests whether the process exists. Pid 0 would address the
// caller's own process group, and a value above INT32_MAX would turn negative as a pid_t, so both
// are refused.
bool IsProcessAlive(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;  // alive, owned by someone else
}

// Deletes the files in dir whose name carries the pid of a process that no longer runs, and
// returns how many went. A reused pid counts as alive, so such a file stays for a later call.
int RemoveStaleFiles(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  const uint32_t self = static_cast<uint32_t>(getpid());
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The 2 stands for at least one pid digit and the dash; the check also keeps the compares
    // below in range.
    if (name.size() < prefix.size() + suffix.size() + 2) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    // "<prefix><pid>-<anything><suffix>": the owner's pid comes first, then a dash.
    size_t p = prefix.size();
    size_t digits_end = p;
    while (digits_end < name.size() && name[digits_end] >= '0' && name[digits_end] <= '9') ++digits_end;
    if (digits_end == p || digits_end - p > 10 || digits_end >= name.size() || name[digits_end] != '-') continue;
    // The dash must come before the suffix: with prefix "p" and suffix "-x", the name "p12-x"
    // gives 4 > 3 and is skipped.
    if (digits_end + 1 > name.size() - suffix.size()) continue;
    unsigned long pid = std::strtoul(name.substr(p, digits_end - p).c_str(), nullptr, 10);
    if (pid == self || pid > INT32_MAX || IsProcessAlive(static_cast<uint32_t>(pid))) continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    // lstat looks at the entry itself, so a link is skipped whatever it points to.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace vw
