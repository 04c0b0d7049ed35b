// Verifying the shown document's signatures: the user's command and the check before sealing.
#include "orbisk/orbisk.h"
#include "core/TessarinCtrl.h"
#include "dialogs/DlgMsg.h"
#include "Util/vemo_log.h"
#include "win32/win32.h"

namespace {

constexpr int kNoDocument = -1001;
constexpr int kVerifyFailed = -2008;
constexpr int kNoSignature = -2010;

}  // namespace

int CTessarinCtrl::pdf_verify() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_verify");
  if (!m_bOpen) return kNoDocument;
  int count = 0;
  const int code = PDF_Client_Verify(m_app, 0, &count);
  FirePdfVerifyEvent(code);
  CDlgMsg dlg;
  dlg.m_strMsg = code == 0               ? "文档验签成功，签章有效!"
                 : code == kVerifyFailed ? "文档验签失败，签章无效!"
                 : code == kNoSignature  ? "文档无签章!"
                                         : "";
  if (dlg.DoModal() == vw::IDOK) pdf_show_verify_detail(count, code);
  return 0;
}

int CTessarinCtrl::pdf_verify_before_sign() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_verify_before_sign");
  if (!m_bOpen) return 0;
  int count = 0;
  const int code = PDF_Client_Verify(m_app, 0, &count);
  FirePdfVerifyEvent(code);
  // Only a broken signature is worth a warning; sealing goes on whatever the answer.
  if (code == kVerifyFailed) {
    CDlgMsg dlg;
    dlg.m_strMsg = "当前文档验签失败，签章无效!";
    if (dlg.DoModal() == vw::IDOK) pdf_show_verify_detail(count, kVerifyFailed);
  }
  return 0;
}

int CTessarinCtrl::pdf_verify_cert() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_verify_cert");
  return 0;
}
