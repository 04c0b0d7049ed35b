#include "VxLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "win32/win32.h"

VxLog* g_pLog = nullptr;

namespace {
// Records from several threads do not interleave.
std::mutex g_logMutex;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

const char* LevelTag(int32_t level) {
  switch (level) {
    case 0: return "[OK][PID:";
    case 1: return "[FATAL][PID:";
    case 2: return "[ERROR][PID:";
    case 3: return "[WARN][PID:";
    case 4: return "[INFO][PID:";
    case 5: return "[DEBUG][PID:";
    default: return "";
  }
}

// Milliseconds of the process clock (steady, from the first use), truncated to 32 bits.
int32_t ClockMs() {
  static const auto start = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return static_cast<int32_t>(ms);
}

// Where VxLog::Printf records say they come from.
constexpr const char* kPrintfFile = "VxLog.h";
constexpr int kPrintfLine = 41;  // the declaration of VxLog::Printf
}  // namespace

VxLog::VxLog(int32_t threshold) : m_threshold(threshold == 5 ? 4 : threshold), m_records(*std::ofstream::rdbuf()) {
  std::ios::rdbuf(&m_records);
}

VxLog::~VxLog() { close(); }

void VxLog::close() {
  m_records.pubsync();
  std::ofstream::close();
}

VxLog::RecordBuffer::int_type VxLog::RecordBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) pending_.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize VxLog::RecordBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  return n;
}

int VxLog::RecordBuffer::sync() {
  std::string records;
  records.swap(pending_);
  if (records.empty() || !file_.is_open()) return 0;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // Appends land at the end whatever the position: the end is the file's size.
    const std::streamoff size = file_.pubseekoff(0, std::ios::end, std::ios::out);
    if (size < 0 || static_cast<rlim_t>(size) + records.size() > limit.rlim_cur) return 0;
  }
  file_.sputn(records.data(), static_cast<std::streamsize>(records.size()));
  return file_.pubsync() == 0 ? 0 : -1;
}

bool VxLog::IsOverSize(const std::string& path) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  if (!f.is_open()) return false;
  f.seekp(0, std::ios::end);
  auto pos = f.tellp();
  return pos >= static_cast<std::streamoff>(0xA00000);
}

bool VxLog::Open(const std::string& path, const void* moduleAddress, const std::string& version) {
  if (path.empty()) return false;
  bool over = IsOverSize(path);
  open(path, std::ios::binary | (over ? std::ios::trunc | std::ios::out : std::ios::app | std::ios::out));
  if (!is_open()) return false;
  std::string module = vw::ModulePath(moduleAddress ? moduleAddress : reinterpret_cast<const void*>(&g_pLog));
  if (module.empty()) return false;
  if (module.size() > 1023) module.resize(1023);
  std::string banner = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n------------------------版本信息：V";
  banner += module;
  if (!version.empty()) banner += " " + version;
  banner += " RELEASE---------------------------\r\n";
  write(banner.data(), static_cast<std::streamsize>(banner.size()));
  return true;
}

std::string VxLog::DateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04i-%02i-%02i %02i:%02i:%02i", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string VxLog::HeadText(int32_t level, const char* sourcePath, int line) {
  std::string head = DateTimeText();
  head += " [";
  head += BaseName(sourcePath);
  head += ":" + std::to_string(line) + "]";
  head += LevelTag(level);
  head += std::to_string(vw::GetCurrentProcessId()) + "][TID:" + std::to_string(vw::GetCurrentThreadId()) + "]";
  head += '\t';
  return head;
}

std::ostream& VxLog::WriteHead(int32_t level, const char* sourcePath, int line) {
  if (Accepts(level) && is_open() && sourcePath) {
    std::string head = HeadText(level, sourcePath, line);
    write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  return *this;
}

int VxLog::Printf(VxLog* log, int32_t level, const char* format, ...) {
  if (!log || !log->Accepts(level) || !format) return 0;
  // Most messages are short: they are formatted on the stack, and only a longer one into a
  // buffer of the full size (longer still are cut).
  char small[1024];
  std::vector<char> large;
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  const char* text = small;
  if (std::vsnprintf(small, sizeof small, format, ap) >= static_cast<int>(sizeof small)) {
    large.resize(50000);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  va_end(ap);
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (!log->is_open()) return 0;
  log->WriteHead(level, kPrintfFile, kPrintfLine);
  *log << text << "\r\n";
  log->flush();
  return 0;
}

VxLogScope::VxLogScope(const char* sourcePath, const char* functionName, int line) {
  if (!g_pLog || !functionName) return;
  const char* base = sourcePath ? BaseName(sourcePath) : "";
  std::snprintf(m_file, sizeof m_file, "%s", base);
  std::snprintf(m_function, sizeof m_function, "%s", functionName);
  m_line = line;
  m_start = ClockMs();
  m_active = true;
  m_text.reserve(1024);
  WriteLine(0, VxLogMemoryMiB());
}

VxLogScope::~VxLogScope() {
  if (!g_pLog || !m_active) return;
  m_elapsed = ClockMs() - m_start;
  WriteLine(2, VxLogMemoryMiB());
}

void VxLogScope::WriteLine(int kind, int memoryMiB) {
  if (!g_pLog) return;
  m_text = VxLog::DateTimeText();
  m_text += " [";
  m_text += m_file;
  m_text += ":";
  m_text += m_function;
  m_text += ":" + std::to_string(m_line) + "]";
  if (memoryMiB != 0) m_text += "[MemUsage:" + std::to_string(memoryMiB) + "MBytes]";
  if (kind == 0) {
    m_text += " [Enter]";
  } else if (kind == 2) {
    m_text += " [Leave] Time consumed ={" + std::to_string(m_elapsed) + " ms}";
  }
  std::lock_guard<std::mutex> lock(g_logMutex);
  *g_pLog << m_text << "\r\n";
  g_pLog->flush();
}

int VxLogMemoryMiB() {
  // Private (anonymous) memory of the process, the nearest Linux figure to the committed
  // private bytes: resident pages less the shared (file and shmem) ones, from statm, which
  // the kernel answers far faster than the full status text.
  // Every traced call asks twice, often many times a millisecond: the figure is read again
  // when it is older than a few milliseconds, and the file stays open (per process: a child
  // opens its own).
  static std::mutex statm_mutex;
  static int statm_fd = -1;
  static pid_t statm_pid = 0;
  static int64_t read_at = 0;
  static int last_mib = 0;
  // The process id tells a forked child, whose open statm is its parent's; it is asked of the
  // kernel once and again only in a child, not on every traced line.
  static pid_t known_pid = 0;
  static std::once_flag fork_hook;
  std::call_once(fork_hook, [] { pthread_atfork(nullptr, nullptr, [] { known_pid = 0; }); });
  std::lock_guard<std::mutex> lock(statm_mutex);
  if (known_pid == 0) known_pid = ::getpid();
  const pid_t pid = known_pid;
  const int64_t now = ClockMs();
  if (statm_pid == pid && statm_fd >= 0 && now - read_at < 5) return last_mib;
  if (statm_fd < 0 || statm_pid != pid) {
    if (statm_fd >= 0) ::close(statm_fd);
    statm_fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    statm_pid = pid;
  }
  char text[128];
  const ssize_t n = statm_fd >= 0 ? ::pread(statm_fd, text, sizeof text - 1, 0) : -1;
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3 || shared > resident) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  read_at = now;
  last_mib = static_cast<int>((resident - shared) * static_cast<unsigned long long>(page > 0 ? page : 4096) >> 20);
  return last_mib;
}

std::string VxLogEsealLogDir() {
  std::string base = vw::LocalAppDataDir();
  if (base.empty()) return {};
  std::string dir = base + "/vemo_eseal/log/";
  if (!vw::CreateDirectories(dir, 0700)) return {};
  return dir;
}
