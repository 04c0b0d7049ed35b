// Trace frame of the exports: a start line, the guards' error records, the "ok" result line
// and the end line with the elapsed milliseconds, all in the kernel's trace log.
#pragma once

#include <cstdarg>

namespace vtrace {

enum Level { kError = 3, kWarn = 4, kTrace = 8 };

void log(const char* file, int line, int level, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

// One traced call: "[name start]" now, "[name end][Time consume N ms]" when it ends.
class Frame {
 public:
  Frame(const char* file, const char* name, int line);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  void* scope_;
};

}  // namespace vtrace

#define VTRACE_FRAME(name) vtrace::Frame vtrace_frame_(__FILE__, name, __LINE__)
#define VLOG_ERROR(...) vtrace::log(__FILE__, __LINE__, vtrace::kError, __VA_ARGS__)
#define VLOG_TRACE(...) vtrace::log(__FILE__, __LINE__, vtrace::kTrace, __VA_ARGS__)
