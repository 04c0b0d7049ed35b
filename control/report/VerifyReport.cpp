// The report on one signature (left click, command 32774), the certificate viewer for it
// (32771), the removal of the last seal (32779) and the summary after a document check.
#include "report/VerifyReport.h"

#include <cstring>
#include <string>
#include <vector>

#include "Util/lazy_library.h"
#include "Util/vemo_log.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "lumaro/lumaro.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "report/DlgVerify.h"
#include "report/SignList.h"
#include "report/VerifyMessages.h"
#include "report/SigningTime.h"
#include "report/VerifyDetailDlg.h"
#include "win32/win32.h"

namespace report {

int ShowBox(std::uintptr_t owner, const std::string& text, const std::string& caption) {
  // Boxes without a caption of their own carry the module's application name.
  const std::string shown = caption.empty() ? std::string("Tessarin") : caption;
  // The test is for the exact caption, so "提示" and the application name give ordinary boxes.
  const unsigned type = vw::MB_OK | (caption == "错误" ? vw::MB_TOPMOST : 0u);
  // An owner of 0 picks the overload without a window. The result is the message box's own.
  return owner ? vw::MessageBox(static_cast<vw::HWND>(owner), text, shown, type) : vw::MessageBox(text, shown, type);
}

namespace {

// The certificate viewer, loaded from the control's own folder when its dialog is first asked
// for (not linked: a control that never shows a certificate does not load the viewer and what it
// pulls in), and kept for the life of the process; null, with the reason logged, when it cannot
// be loaded.
decltype(&Ky_ShowLumaro) CertificateViewer() {
  // The static is initialised once, so a failed load is remembered too: later calls get the same
  // null and do not try again.
  static const decltype(&Ky_ShowLumaro) show = [] {
    decltype(&Ky_ShowLumaro) fn = nullptr;
    // The address of ShowBox tells ModuleDir which module's folder to take, so the lookup follows
    // this control and not the host program.
    vemo::LazyLibrary lib(vw::ModuleDir(reinterpret_cast<const void*>(&ShowBox)) + "/libLumaro.so",
                          "the certificate viewer");
    if (!lib.bind(fn, "Ky_ShowLumaro").ok())
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s", lib.why().c_str());
    return fn;
  }();
  return show;
}

}  // namespace

// Asks the kernel twice: first with null buffers for the two lengths, then with buffers of that
// size. A non-zero answer to either call ends it before the viewer is loaded.
void ShowSignerCertificate(void* app, int x, int y, QWidget* parent) {
  int certLen = 0, evidenceLen = 0;
  if (WIN_SignPath_Show(app, x, y, nullptr, &certLen, nullptr, &evidenceLen) != 0) return;
  // A negative length would become a huge size in the casts below.
  if (certLen < 0 || evidenceLen < 0) return;
  // The extra zero byte keeps the buffer non-empty even for a length of 0.
  std::vector<unsigned char> cert(static_cast<size_t>(certLen) + 1, 0);
  std::vector<unsigned char> evidence;
  // Without evidence the vector stays empty, which later turns into a null pointer and a length of
  // 0 for the kernel and the viewer. The extra byte ends the text, since the viewer takes it as a
  // char pointer.
  if (evidenceLen > 0) evidence.assign(static_cast<size_t>(evidenceLen) + 1, 0);
  if (WIN_SignPath_Show(app, x, y, cert.data(), &certLen, evidence.empty() ? nullptr : evidence.data(),
                        &evidenceLen) != 0)
    return;
  const auto show = CertificateViewer();
  if (!show) return;
  show(parent, cert.data(), certLen,
       evidence.empty() ? nullptr : reinterpret_cast<const char*>(evidence.data()),
       evidence.empty() ? 0 : evidenceLen);
}

}  // namespace report


// Checks in stages at m_fieldPoint, which the left click sets before it routes here: the
// signature, then the certificate if the signature passed, then the time stamp if the setting asks
// for it and both passed.
void CTessarinCtrl::OnVerify() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnVerify");
  const report::SignList signs(m_signList);
  if (signs.RecordCount() == 0) {
    report::ShowBox(m_hWnd, "文档包含非本软件实现的签章，不支持当前操作！", "提示");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "the document contains other client signature");
    return;
  }
  char timeBuffer[256] = {0};
  int code = WIN_VerifySingleByPos(m_app, m_fieldPoint.x(), m_fieldPoint.y(), timeBuffer, m_signList,
                                   signs.RecordCount());
  std::string message = report::SignatureMessage(code);
  const std::string displayTime = ConvertSigningTime(timeBuffer);
  if (code == 0) {
    // From here code and message belong to the certificate check, so a good signature with a
    // failing certificate is reported as a failure.
    code = WIN_VerifyCertByPos(m_app, m_fieldPoint.x(), m_fieldPoint.y(),
                               static_cast<char>(g_userSettings().verifyCertFlag ? 1 : 0), timeBuffer);
    message = report::CertificateMessage(code);
  }

  CDlgVerify dialog(ControlWindow());
  dialog.m_msg = message;
  dialog.m_time = displayTime;
  dialog.m_bHideTime = false;
  dialog.m_app = m_app;
  dialog.m_x = m_fieldPoint.x();
  dialog.m_y = m_fieldPoint.y();
  if (!g_userSettings().verifyTimeStamp) {
    dialog.exec();
    return;
  }
  // Any earlier failure skips the time stamp. Codes other than -2008 keep the text chosen above.
  if (code != 0) {
    if (code == -2008) dialog.m_msg = "签名值验证失败，签章无效!";
  } else {
    std::string stampTime;
    const int stamp = verifyPDFTimeStamp(stampTime);
    // A readable stamp time replaces the signing time even when the stamp then fails to verify, as
    // with -2048.
    if (!stampTime.empty()) dialog.m_time = stampTime;
    switch (stamp) {
      case 0:
        dialog.m_msg = "验签成功，签章有效，时间戳有效";
        code = 0;
        break;
      case -2048:
        dialog.m_msg = "签名值验证成功，时间戳验证失败!";
        code = -2048;
        break;
      // verifyPDFTimeStamp gives this code itself when there is no stamp to read. With signature
      // and certificate good, a stamp length of 0 leads here and the event carries 0.
      case -1014:
        dialog.m_msg = "验签成功，签章有效！";
        code = 0;
        break;
      default:
        dialog.m_msg = "签章验签成功，签章有效!";
        code = stamp;
        break;
    }
  }
  // Fired before the modal dialog, so the host has the code while the report is still open.
  FirePdfVerifyEvent(code);
  dialog.exec();
}

int CTessarinCtrl::verifyPDFTimeStamp(std::string& timeText) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::verifyPDFTimeStamp");
  const int x = m_fieldPoint.x(), y = m_fieldPoint.y();
  int length = 0;
  // A failed query and an empty stamp get the same code, and timeText is left as it was.
  if (WIN_GetTimeStampByPos(m_app, x, y, 6, nullptr, &length) != 0 || length <= 0) return -1014;
  std::vector<unsigned char> buffer(static_cast<size_t>(length) + 1, 0);
  const int rc = WIN_GetTimeStampByPos(m_app, x, y, 6, buffer.data(), &length);
  if (rc != 0 && length <= 0) return rc;
  // The text is read as a C string below, so its last byte must be zero.
  buffer.back() = 0;
  // An empty text leaves timeText untouched, and OnVerify then keeps the signing time.
  if (buffer[0] != 0) timeText = TimeStampDisplayText(reinterpret_cast<const char*>(buffer.data()));
  return WIN_VerifyTimeStampByPos(m_app, x, y);
}

void CTessarinCtrl::OnCertInfo() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnCertInfo");
  report::ShowSignerCertificate(m_app, m_fieldPoint.x(), m_fieldPoint.y(), ControlWindow());
}

void CTessarinCtrl::OnRemoveSeal() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnRemoveSeal");
  if (!m_bOpen) return;
  const int result = Pdf_RemoveSign();
  // The host hears the result, good or bad, before the user has to close a box.
  FirePdfRemovedEvent(result);
  if (result != 0) {
    m_lastErr.code = result;
    m_lastErr.text = GetErrorText(result);
    report::ShowBox(m_hWnd, GetErrorText(result), "错误");
  } else {
    report::ShowBox(m_hWnd, "撤销签章成功！", "提示");
  }
  // The list is refreshed after a failure as well.
  refreshSignList(0);
}

// Verifies nothing itself: the caller passes the counts. Returns -1001 without an open document,
// otherwise 0 once the dialog is closed.
int CTessarinCtrl::pdf_show_verify_detail(int signCount, int failed) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_show_verify_detail");
  if (!m_bOpen) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "pdf_show_verify_detail error %d", -1001);
    return -1001;
  }
  CVerifyDetailDlg dialog(ControlWindow());
  dialog.m_ctrl = this;
  if (signCount == 0) {
    dialog.m_summary = "验证结果：文档无签章!";
  } else {
    char text[128];
    // For signCount 3 and failed 1 the text names 3 signatures and ends in "失败"; any non-zero
    // failed does the same.
    std::snprintf(text, sizeof text, "验证结果：文档共发现 %d 个签章，验证%s!", signCount, failed ? "失败" : "成功");
    dialog.m_summary = text;
  }
  dialog.exec();
  return 0;
}
