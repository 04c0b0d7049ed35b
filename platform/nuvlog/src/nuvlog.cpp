// NuvLogLib over POSIX files.
#include "nuvlog/nuvlog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace nuvlog {
namespace {

// Guards the module map and is held through the size check, rename and write, so threads cannot
// rotate a file under each other or mix partial writes. It does not cover other processes.
std::mutex g_mutex;
// Initialised modules and the file each one writes to.
std::map<std::string, std::string>& Modules() {
  // Built on first use, so logging from another file's static initialiser still finds a
  // constructed map.
  static std::map<std::string, std::string> modules;
  return modules;
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  // A relative HOME is ignored in favour of the password database, because MakeFolders accepts
  // absolute paths only.
  if (home && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

bool ValidModuleName(const char* name) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  if (n > 64) return false;
  // The name becomes a file name. With no slash in the allowed set and these two refused, the log
  // stays inside its folder.
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Creates every missing folder of an absolute path with mode 0700.
bool MakeFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::string part;
  size_t pos = 1;
  while (true) {
    // Each pass takes a longer prefix: /home/u/x yields /home, /home/u, then the whole path, when
    // find returns npos.
    size_t next = path.find('/', pos);
    part = path.substr(0, next);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // EEXIST is also returned for a plain file, so the finished path is checked to be a folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

int OpenLog(const std::string& file) {
  // O_NOFOLLOW makes the open fail if the log file itself is a symbolic link. The mode applies
  // only when the file is created.
  return open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Appends one finished line to the file, moving a full file to its backup first.
// Called with g_mutex held.
bool AppendLine(const std::string& file, const std::string& line) {
  int fd = OpenLog(file);
  if (fd < 0) return false;
  struct stat st;
  // The size is tested before writing, so a file of 10485759 bytes still takes one whole record
  // and ends over the limit. If fstat fails, the line is appended without rotation.
  if (fstat(fd, &st) == 0 && st.st_size >= kMaxFileSize) {
    close(fd);
    std::string backup = file + ".1";
    // rename replaces an older backup. The descriptor must be reopened afterwards, since the old
    // one would follow the renamed file.
    if (rename(file.c_str(), backup.c_str()) != 0) return false;
    fd = OpenLog(file);
    if (fd < 0) return false;
  }
  const char* p = line.data();
  size_t left = line.size();
  bool ok = true;
  while (left > 0) {
    // write may take only part of the line: if 60 of 100 bytes go out, the loop continues with the
    // other 40. An interrupted call is simply repeated.
    ssize_t w = write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // Some file systems report a write error only at close, so that counts as failure too.
  if (close(fd) != 0) ok = false;
  return ok;
}

std::string RecordPrefix(int level, const char* sourceFile, int line) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  char head[160];
  // snprintf limits the prefix to 159 characters, so a very long source name is cut off.
  // Microseconds are truncated to milliseconds: 123999 gives 123.
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d L%d [pid %d tid %ld] %s(%d): ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(tv.tv_usec / 1000), level, static_cast<int>(getpid()),
                static_cast<long>(syscall(SYS_gettid)), BaseName(sourceFile), line);
  return head;
}

}  // namespace

std::string LogFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    std::string home = HomeDir();
    // An empty result travels up through LogFolder and makes LogInitializeA return -1.
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  return base + "/Vemo/NuvLog";
}

std::string LogFilePath(const std::string& moduleName) {
  std::string folder = LogFolder();
  if (folder.empty()) return {};
  return folder + "/" + moduleName + ".log";
}

}  // namespace nuvlog

extern "C" int LogInitializeA(const char* moduleName) {
  // Exceptions such as a failed allocation must not cross the C interface, so they become -1.
  try {
    if (!nuvlog::ValidModuleName(moduleName)) return -1;
    std::string folder = nuvlog::LogFolder();
    if (folder.empty() || !nuvlog::MakeFolders(folder)) return -1;
    std::string file = folder + "/" + moduleName + ".log";
    std::lock_guard<std::mutex> lock(nuvlog::g_mutex);
    std::string start = nuvlog::RecordPrefix(1, __FILE__, __LINE__) + "==== " + moduleName + " log started ====\n";
    // The start line doubles as a write test: the module is registered only once it succeeds.
    // Initialising again adds another start line and keeps one map entry.
    if (!nuvlog::AppendLine(file, start)) return -1;
    nuvlog::Modules()[moduleName] = file;
    return 0;
  } catch (...) {
    return -1;
  }
}

extern "C" int LogOutputA(const char* moduleName, const char* sourceFile, int line, int level, const char* format,
                          ...) {
  if (!moduleName || !sourceFile || !format) return -1;
  try {
    std::string text;
    va_list ap;
    va_start(ap, format);
    va_list copy;
    // The first vsnprintf only measures and uses up its argument list, so it gets a copy and ap
    // stays fresh for the second.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n >= 0) {
      // One extra byte holds the terminator and is trimmed afterwards: "call %s" with "x" measures
      // 6, needs 7 and ends at 6.
      text.resize(static_cast<size_t>(n) + 1);
      std::vsnprintf(text.data(), text.size(), format, ap);
      text.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    if (n < 0) return -1;
    // One record is one line: embedded line breaks are shown as spaces.
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';

    std::lock_guard<std::mutex> lock(nuvlog::g_mutex);
    auto it = nuvlog::Modules().find(moduleName);
    if (it == nuvlog::Modules().end()) return -1;
    // The prefix is built under the lock, so timestamps are taken in the order this process writes
    // its records.
    std::string record = nuvlog::RecordPrefix(level, sourceFile, line) + text + "\n";
    return nuvlog::AppendLine(it->second, record) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

extern "C" int LogTerminateA(void) {
  try {
    std::lock_guard<std::mutex> lock(nuvlog::g_mutex);
    // No file stays open between records, so emptying the map is enough to end logging.
    nuvlog::Modules().clear();
  } catch (...) {
  }
  return 0;
}
