// Trace log, simple log and trace scopes.
#include "Util/vemo_log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Util/vemo_util.h"
#include "win32/win32.h"

const vemo_log_level_t vemo_log_levels[10] = {
    {"emerg ", VEMO_LOG_EMERG}, {"alert ", VEMO_LOG_ALERT}, {"crit  ", VEMO_LOG_CRIT},
    {"error ", VEMO_LOG_ERROR}, {"warn  ", VEMO_LOG_WARN},  {"notice", VEMO_LOG_NOTICE},
    {"info  ", VEMO_LOG_INFO},  {"debug ", VEMO_LOG_DEBUG}, {"trace ", VEMO_LOG_TRACE},
    {nullptr, -1},
};

namespace {

// A log file kept open from one record to the next. Each record is a single write(2) to a
// descriptor opened for appending: nothing waits in a buffer of this process, so a crash
// loses no record, and records of other processes appending to the same file stay whole.
// Before each record the name is looked up again: a file that was removed, or moved away to
// its old generation (by this process or another), is opened anew at its name.
// The caller holds the lock of the log that owns it.
class KeptFile {
 public:
  // Appends the bytes; false when the file cannot be opened. size_after (may be null) gets
  // the file's size once the record is in.
  bool append(const std::string& path, const char* data, size_t n, off_t* size_after) {
    if (fd_ >= 0 && !same_file(path)) close();
    if (fd_ < 0 && !open(path)) return false;
    if (would_pass_size_limit(n)) return false;
    while (n > 0) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      data += w;
      n -= static_cast<size_t>(w);
    }
    if (size_after) {
      struct stat st {};
      *size_after = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    }
    return true;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
  }

 private:
  // A record that would take the file past the process's file-size limit (ulimit -f) is
  // dropped whole: the write would raise SIGXFSZ, which ends a host that does not ignore it,
  // and a log must never end the work it records.
  bool would_pass_size_limit(size_t n) const {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || static_cast<rlim_t>(st.st_size) + n > limit.rlim_cur;
  }

  bool same_file(const std::string& path) const {
    struct stat st {};
    return path == path_ && ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  }

  bool open(const std::string& path) {
    if (path.empty()) return false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      close();
      return false;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    path_ = path;
    return true;
  }

  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// errno as it was when made, put back when destroyed.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

// Process-wide state. The mutex also keeps a record, the size check and the move to the old
// generation together, so that two threads never rotate the file twice.
std::mutex g_log_mutex;
std::string vemo_log_path;
// Never destroyed: records written while the process ends still find their file (the system
// closes the descriptor).
KeptFile& log_file() {  // under g_log_mutex
  static KeptFile* file = new KeptFile;
  return *file;
}
int vemo_log_level = VEMO_LOG_TRACE;
std::atomic<bool> vemo_log_compact{false};

struct SimpleLog {
  char start[20];    // "%Y-%m-%d %H:%M:%S" of the moment the path was set
  std::string path;  // no length limit: a cut path would name another file
};
std::mutex g_simple_mutex;
SimpleLog vemo_simple_log{};
KeptFile& simple_file() {  // under g_simple_mutex
  static KeptFile* file = new KeptFile;
  return *file;
}

// The text after the last "/" or, with none, after the last "\"; the whole text when there is
// neither or the separator is the last character.
const char* BaseName(const char* path) {
  const char* sep = std::strrchr(path, '/');
  if (!sep) sep = std::strrchr(path, '\\');
  if (!sep || sep[1] == '\0') return path;
  return sep + 1;
}

void Append(char* buffer, int& used, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* buffer, int& used, const char* format, ...) {
  if (used >= VEMO_LOG_BUFFER_SIZE - 1) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer + used, static_cast<size_t>(VEMO_LOG_BUFFER_SIZE - used), format, args);
  va_end(args);
  if (n > 0) used += std::min(n, VEMO_LOG_BUFFER_SIZE - 1 - used);
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int vemo_log_header(char* buffer, const char* file, int line, int level, unsigned status) {
  int used = 0;
  buffer[0] = '\0';
  // The C library's ctime layout (always English names, 24 characters) without its newline.
  time_t now = time(nullptr);
  struct tm local {};
  char when[64] = "";
  if (localtime_r(&now, &local) && asctime_r(&local, when)) {
    size_t len = std::strlen(when);
    if (len > 0 && when[len - 1] == '\n') when[len - 1] = '\0';
  }
  Append(buffer, used, "[%s] ", when);
  bool compact = vemo_log_compact.load();
  if (level >= 0 && level <= VEMO_LOG_TRACE) {
    const char* name = vemo_log_levels[level].name;
    int len = static_cast<int>(std::strlen(name));
    while (compact && len > 0 && name[len - 1] == ' ') --len;
    Append(buffer, used, "[%.*s] ", len, name);
  } else {
    Append(buffer, used, compact ? "[%d] " : "[%-6d] ", level);  // no row for it: the number
  }
  Append(buffer, used, compact ? "[tId%d] " : "[tId:%d] ", static_cast<int>(vw::GetCurrentThreadId()));
  if (file && level >= 0) {
    char base[VEMO_LOG_BUFFER_SIZE];
    std::snprintf(base, sizeof base, "%s", BaseName(file));
    size_t len = std::strlen(base);
    if (len > 0 && base[len - 1] == ')') base[len - 1] = '\0';
    Append(buffer, used, "%s(%d): ", base, line);
  }
  Append(buffer, used, "status(%0x), ", status);
  return used;
}

namespace {

// Header, message and newline of one record in buffer (VEMO_LOG_BUFFER_SIZE bytes); its length.
int format_record(char* buffer, const char* file, int line, int level, unsigned status, const char* format,
                  va_list args) {
  int used = vemo_log_header(buffer, file, line, level, status);
  // The message gets the room that is left but one byte, so that the newline always fits.
  if (format && used < VEMO_LOG_BUFFER_SIZE - 1) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer + used, static_cast<size_t>(VEMO_LOG_BUFFER_SIZE - used), format, copy);
    va_end(copy);
    if (n > 0) used += std::min(n, VEMO_LOG_BUFFER_SIZE - 1 - used);
  }
  buffer[used++] = '\n';
  return used;
}

}  // namespace

void vemo_log_vwrite(FILE* stream, const char* file, int line, int level, unsigned status, const char* format,
                     va_list args) {
  if (!stream) return;
  char buffer[VEMO_LOG_BUFFER_SIZE];
  const int used = format_record(buffer, file, line, level, status, format, args);
  std::fwrite(buffer, 1, static_cast<size_t>(used), stream);
  std::fflush(stream);
}

bool vemo_log_echo() {
  const char* e = std::getenv("VEMO_LOG_ECHO");
  return e && std::strcmp(e, "1") == 0;
}

void vemo_log_write_v(const char* file, int line, int level, unsigned status, const char* format, va_list args) {
  // A record is written between a failed step and the caller's look at errno: a log that
  // cannot take it (a full disk, the file-size limit) must not change the cause.
  const ErrnoKept kept;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (level > vemo_log_level) return;
  // A host's standard streams belong to the host: records reach them only when asked for.
  if (vemo_log_echo()) vemo_log_vwrite(stderr, file, line, level, status, format, args);
  if (vemo_log_path.empty()) return;
  char buffer[VEMO_LOG_BUFFER_SIZE];
  const int used = format_record(buffer, file, line, level, status, format, args);
  off_t size = 0;
  if (!log_file().append(vemo_log_path, buffer, static_cast<size_t>(used), &size)) return;
  if (size > VEMO_LOG_MAX_SIZE) {
    // The record just written stays in the old generation; the next one starts a new file.
    std::string old = vemo_log_path + "1";
    std::remove(old.c_str());
    std::rename(vemo_log_path.c_str(), old.c_str());
    log_file().close();
  }
}

void vemo_log_write(const char* file, int line, int level, unsigned status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vemo_log_write_v(file, line, level, status, format, args);
  va_end(args);
}

bool vemo_log_level_by_name(const char* name) {
  if (!name) return false;
  size_t want = std::strlen(name);
  for (const vemo_log_level_t* row = vemo_log_levels; row->name; ++row) {
    size_t len = std::strlen(row->name);
    while (len > 0 && row->name[len - 1] == ' ') --len;  // the names are padded
    if (len == want && std::strncmp(row->name, name, len) == 0) {
      vemo_log_set_level(row->level);
      return true;
    }
  }
  return false;
}

void vemo_log_init(const std::string& file_name, const std::string& folder) {
  std::string dir = vemo_get_log_dir("", folder);
  std::string path = dir.empty() ? file_name : dir + file_name;
  vemo_log_level_by_name("trace");
  vemo_log_set_path(path);
  vemo_log_init_simple(path.c_str());
}

std::string vemo_log_get_path() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return vemo_log_path;
}

void vemo_log_set_path(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (path != vemo_log_path) log_file().close();
  vemo_log_path = path;
}

int vemo_log_get_level() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return vemo_log_level;
}

void vemo_log_set_level(int level) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  vemo_log_level = level;
}

void vemo_log_set_compact_header(bool compact) { vemo_log_compact = compact; }

// ---------------------------------------------------------------- simple log

void vemo_log_init_simple(const char* path) {
  std::lock_guard<std::mutex> lock(g_simple_mutex);
  simple_file().close();
  vemo_simple_log = SimpleLog{};
  time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local)) std::strftime(vemo_simple_log.start, sizeof vemo_simple_log.start, "%Y-%m-%d %H:%M:%S", &local);
  vemo_simple_log.path = path ? path : "";
}

void vemo_log_format_simple(FILE* stream, const char* file, int line, const char* format, va_list args) {
  if (!stream) return;
  time_t now = time(nullptr);
  struct tm local {};
  char when[32] = "";
  if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stream, "[%s] ", when);
  if (file) {
    // From the last separator on, the separator included.
    const char* sep = std::strrchr(file, '/');
    if (!sep) sep = std::strrchr(file, '\\');
    std::fprintf(stream, "%s(%d): ", sep ? sep : file, line);
  }
  if (!format) return;
  // Only the three conversions the callers use; a letter outside a conversion is a letter
  // (reading an argument for it would read one that was never passed).
  bool conversion = false;
  for (const char* p = format; *p; ++p) {
    char c = *p;
    if (conversion) {
      conversion = false;
      if (c == 'c') {
        std::fputc(va_arg(args, int), stream);
        continue;
      }
      if (c == 'd') {
        std::fprintf(stream, "%d", va_arg(args, int));
        continue;
      }
      if (c == 's') {
        const char* s = va_arg(args, const char*);
        std::fputs(s ? s : "(null)", stream);
        continue;
      }
    }
    if (c == '%') {
      conversion = true;
      continue;
    }
    if (c == '\n') continue;
    std::fputc(c, stream);
  }
}

int vemo_log_simple(const char* file, int line, int /*a*/, int /*b*/, const char* format, ...) {
  const ErrnoKept kept;
  std::lock_guard<std::mutex> lock(g_simple_mutex);
  if (vemo_simple_log.path.empty()) return -1;
  // The record is made in memory and goes to the file in one write.
  char* text = nullptr;
  size_t length = 0;
  FILE* record = open_memstream(&text, &length);
  if (!record) return -1;
  va_list args;
  va_start(args, format);
  vemo_log_format_simple(record, file, line, format, args);
  va_end(args);
  std::fputc('\n', record);
  const bool made = std::fclose(record) == 0;
  const bool written = made && simple_file().append(vemo_simple_log.path, text, length, nullptr);
  std::free(text);
  return written ? 0 : -1;
}

// ---------------------------------------------------------------- trace scopes

vemo_trace_scope* vemo_trace_begin(vemo_trace_scope* scope, const char* file, const char* function,
                                   const int* line) {
  if (!scope || !function) return scope;
  std::memset(scope->file, 0, sizeof scope->file);
  std::memset(scope->function, 0, sizeof scope->function);
  std::snprintf(scope->file, sizeof scope->file, "%s", file ? BaseName(file) : "");
  std::snprintf(scope->function, sizeof scope->function, "%s", function);
  scope->line = line ? *line : 0;
  scope->start_ms = SteadyMs();
  vemo_log_write(scope->file[0] ? scope->file : nullptr, scope->line, VEMO_LOG_TRACE, 0, "[%s start]",
                 scope->function);
  return scope;
}

int vemo_trace_elapsed_ms(const vemo_trace_scope* scope) {
  if (!scope) return 0;
  return static_cast<int>(SteadyMs() - scope->start_ms);
}

void vemo_trace_end(vemo_trace_scope* scope) {
  if (!scope || scope->function[0] == '\0') return;
  vemo_log_write(scope->file[0] ? scope->file : nullptr, scope->line, VEMO_LOG_TRACE, 0,
                 "[%s end][Time consume %d ms]", scope->function, vemo_trace_elapsed_ms(scope));
}
