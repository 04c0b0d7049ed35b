// One class-log record in stream form: head, message, "\r\n", flushed. Nothing happens
// without a log or when the level is above its threshold.
#pragma once

#include "VxLog.h"

#define CERT_LOG(level, message)                                        \
  do {                                                                  \
    if (g_pLog && g_pLog->Accepts(level)) {                             \
      g_pLog->WriteHead(level, __FILE__, __LINE__) << message << "\r\n"; \
      g_pLog->flush();                                                  \
    }                                                                   \
  } while (0)

#define CERT_ERROR(message) CERT_LOG(VXLOG_ERROR, message)
#define CERT_WARN(message) CERT_LOG(VXLOG_WARN, message)
#define CERT_INFO(message) CERT_LOG(VXLOG_INFO, message)
