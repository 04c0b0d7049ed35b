#include "core/TessarinCtrl.h"

#include <unistd.h>

#include "Util/vemo_log.h"
#include "core/ControlUtil.h"
#include "win32/win32.h"

CTessarinCtrl::CTessarinCtrl() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::CTessarinCtrl");
  // Working copies of controls that died without cleaning up. Copies of controls that are
  // still alive (in this or another process) are theirs and stay.
  const std::string folder = UserTempFolder();
  if (!folder.empty()) vw::RemoveStaleFiles(folder, "vmo", ".tmp");
}

CTessarinCtrl::~CTessarinCtrl() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::~CTessarinCtrl");
  if (!m_tmpPath.empty()) unlink(m_tmpPath.c_str());
}
