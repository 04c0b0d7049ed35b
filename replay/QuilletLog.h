// The control's class log (Kalvo.log in the per-user log folder, threshold 4). Records are
// written only when the log exists and admits the level; the worker thread logs too, so
// records are serialised.
#pragma once

#include <mutex>
#include <sstream>
#include <string>

#include "VxLog.h"

namespace quillet {
std::mutex& LogMutex();
// Module start-up: opens the class log once per process.
void StartModule();
// "no error" when the calling thread's last system error (errno) is 0, else its number.
std::string get_last_error_text();
}

#define QLOG(level, expr)                                                         \
  do {                                                                            \
    if (g_pLog && g_pLog->Accepts(level)) {                                       \
      std::lock_guard<std::mutex> qlog_lock_(quillet::LogMutex());                \
      g_pLog->WriteHead(level, __FILE__, __LINE__) << expr << "\r\n";             \
      g_pLog->flush();                                                            \
    }                                                                             \
  } while (0)
