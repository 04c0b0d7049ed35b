// The handwriting pad's two scripting methods on the shown document.
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

int32_t CTessarinCtrl::Pdf_HandwritingBoardSign(int32_t lSignType) {
  // Without a document the page learns it from the result too, not only from the notice.
  if (!m_bOpen) {
    CtrlMessageBox("请先打开文档！", "提示");
    return kNoDocument;
  }
  if (const int rc = pdf_onsize()) TESSARIN_STEP_ERROR("pdf_onsize", rc);
  if (lSignType == 1) {
    OnDrag();
  } else if (lSignType == 2) {
    OnScriptpos();
  } else if (const int rc = pdf_script()) {
    TESSARIN_STEP_ERROR("pdf_sign", rc);
    return rc;
  }
  return 0;
}

int32_t CTessarinCtrl::Pdf_HWBoardCopyShow(int32_t lShow) {
  if (lShow == 0) OnCopyShowOpen();
  else OnCopyShowClose();
  return 0;
}
