// The cross-page seal: one seal picture cut into slices across the edges of consecutive pages,
// placed at once by the kernel.
#include <algorithm>

#include "orbisk/orbisk.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "dialogs/PagingSealDlg.h"
#include "Util/vemo_log.h"

namespace {

constexpr int kCancelled = -2024;
constexpr int kSliceTooNarrow = -2025;

// Codes the user already saw or caused: the library's own dialogs, a cancelled choice.
bool SilentChoiceCode(int code) { return code == 17 || code == -3051 || code == -3006 || code == -3004; }

}  // namespace

int CTessarinCtrl::pdf_paging_seal() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_paging_seal");
  int rc = pdf_sign_precondition();
  if (rc != 0) return rc;
  CPagingSealDlg dlg(ControlWindow());
  // The dialog's own presets stand (from page 1, share 50, height 60, no margin, plain seam).
  dlg.m_endPage = m_pageCount;
  dlg.m_pageCount = m_pageCount;
  if (dlg.exec() != QDialog::Accepted) return kCancelled;

  int length = 0;
  rc = WIN_GetStampPicEx(nullptr, &length);
  if (rc != 0) {
    if (!SilentChoiceCode(rc)) CtrlMessageBox(GetErrorText(rc), "错误");
    PDF_Client_ClearCertID_ForJS();
    return rc;
  }
  Bytes picture(static_cast<size_t>(std::max(length, 0)) + 1, 0);
  int capacity = static_cast<int>(picture.size());
  rc = WIN_GetStampPicEx(picture.data(), &capacity);
  if (rc != 0) {
    if (!SilentChoiceCode(rc)) CtrlMessageBox(GetErrorText(rc), "错误");
    return rc;
  }
  picture.resize(static_cast<size_t>(std::clamp(capacity, 0, static_cast<int>(picture.size()))));
  m_sealPic = std::move(picture);
  prepare_seal_pic(m_app);

  rc = WIN_PagingSealEx(m_app, dlg.m_startPage, dlg.m_endPage, dlg.m_firstShare, dlg.m_vertPos, dlg.m_margin,
                        dlg.m_seamType, m_sealPic.data(), static_cast<int>(m_sealPic.size()));
  switch (rc) {
    case 0:
      m_bModified = 1;
      break;
    case kSliceTooNarrow:
      CtrlMessageBox("签章失败：每个印章宽度应不小于10个像素，请重新设置参数！", "错误");
      break;
    case -2024:
    case -2003:
      break;  // cancelled, or the kernel has told the user already
    case -2015:
    case -2014:
      CtrlMessageBox("参数错误！", "错误");
      break;
    default:
      CtrlMessageBox("签章失败，请重新打开文档进行操作！", "错误");
      break;
  }
  PDF_Client_ClearCertID_ForJS();
  m_sealPic.clear();
  FirePdfSignedEvent(rc);
  if (KeepDocumentShown()) {
    refreshSignList(1);
    if (QWidget* wnd = ControlWindow()) wnd->update();
  }
  return rc;
}

