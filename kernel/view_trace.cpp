// Trace frame and records of the view exports, written to the kernel's trace log.
#include "view_trace.h"

#include <cstdio>

#if __has_include("Util/vemo_log.h")
#include "Util/vemo_log.h"
#define VTRACE_HAVE_LOG 1
#endif

namespace vtrace {

void log(const char* file, int line, int level, const char* fmt, ...) {
  char msg[8000];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
#ifdef VTRACE_HAVE_LOG
  vemo_log_write(file, line, level, 0, "%s", msg);
#else
  if (level <= kWarn) std::fprintf(stderr, "[%d] %s(%d): %s\n", level, file ? file : "", line, msg);
#endif
}

#ifdef VTRACE_HAVE_LOG
Frame::Frame(const char* name, int line) : scope_(new vemo_trace_scope) {
  int l = line;
  vemo_trace_begin(static_cast<vemo_trace_scope*>(scope_), __FILE__, name, &l);
}
Frame::~Frame() {
  vemo_trace_end(static_cast<vemo_trace_scope*>(scope_));
  delete static_cast<vemo_trace_scope*>(scope_);
}
#else
Frame::Frame(const char*, int) : scope_(nullptr) {}
Frame::~Frame() = default;
#endif

}  // namespace vtrace
