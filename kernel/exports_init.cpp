// Kernel start and stop: the trace log and the certificate library.
#include "orbisk/orbisk.h"
#include "Util/vemo_log.h"
#include "cryptane.h"
#include "kernel_codes.h"
#include "view_exports.h"
#include "view_trace.h"
#include "win32/win32.h"

ORBISK_API int PDF_Client_Init(void) {
  try {
    vemo_log_init();
    VTRACE_FRAME("PDF_Client_Init");
    if (InitNuvLib() != 0) {
      VLOG_ERROR("InitNuvLib failed");
      return VEMO_ERR_CERTLIB;
    }
    // Working copies and part files of runs that died on the way (each is named with its
    // process's id) are removed here; those of live processes stay.
    const std::string folder = vw::PrivateTempDir("vmouserpath");
    if (!folder.empty()) vw::RemoveStaleFiles(folder, "vmo", ".tmp");
    VLOG_TRACE("[PDF_Client_Init]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_CERTLIB;
  }
}

ORBISK_API int PDF_Client_UnInit(void) {
  try {
    VTRACE_FRAME("PDF_Client_UnInit");
    if (UnInitNuvLib() != 0) {
      VLOG_ERROR("UnInitNuvLib failed");
      return VEMO_ERR_CERTLIB;
    }
    VLOG_TRACE("[PDF_Client_UnInit]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_CERTLIB;
  }
}

