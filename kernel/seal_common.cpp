/*
 * Formats the sealing code's log lines and passes them to the trace log where its header is
 * available, otherwise errors and warnings to stderr, and forwards message boxes.
 */
#include "seal_common.h"

#include <win32/win32.h>

#include <cstdio>

#if __has_include("Util/vemo_log.h")
#include "Util/vemo_log.h"
#define SEAL_HAVE_LOG 1
#endif

namespace vemo_seal {

void log(Level level, const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
#ifdef SEAL_HAVE_LOG
  int l = VEMO_LOG_TRACE;
  switch (level) {
    case Level::error: l = VEMO_LOG_ERROR; break;
    case Level::warning: l = VEMO_LOG_WARN; break;
    case Level::info: l = VEMO_LOG_INFO; break;
    case Level::trace: l = VEMO_LOG_TRACE; break;
  }
  // The finished text goes in as an argument, so a percent sign in it is not read as a format.
  vemo_log_write("seal", 0, l, 0, "%s", buf);
#else
  if (level <= Level::warning) std::fprintf(stderr, "[seal] %s\n", buf);
#endif
}

int message_box(const char* text, const char* caption, unsigned type) {
  return vw::MessageBox(text, caption, type);
}

}  // namespace vemo_seal
