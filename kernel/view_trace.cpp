// Trace frame and records of the view exports, written to the kernel's trace log.
#include "view_trace.h"

#include <cstdio>

#include "Util/vemo_log.h"

namespace vtrace {

void log(const char* file, int line, int level, const char* fmt, ...) {
  if (level > vemo_log_get_level()) return;
  char msg[VEMO_LOG_BUFFER_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  vemo_log_write(file, line, level, 0, "%s", msg);
}

Frame::Frame(const char* file, const char* name, int line) : scope_(new vemo_trace_scope{}) {
  vemo_trace_begin(static_cast<vemo_trace_scope*>(scope_), file, name, &line);
}

Frame::~Frame() {
  vemo_trace_end(static_cast<vemo_trace_scope*>(scope_));
  delete static_cast<vemo_trace_scope*>(scope_);
}

}  // namespace vtrace
