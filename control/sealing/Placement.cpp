// Interactive sealing: the precondition, arming a device seal, and the left button (placing
// an armed seal, verifying, signing an empty field, submitting, picking a position).
#include <QWidget>
#include <cstring>
#include <string>

#include "Util/vemo_log.h"
#include "core/ErrorText.h"
#include "orbisk/orbisk.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"

// A macro and not a function, so that the file and line logged are those of the place that uses
// it.
#define SEAL_LOG(level, ...) vemo_log_write(__FILE__, __LINE__, level, 0, __VA_ARGS__)

namespace {

constexpr int kErrNoDocument = -1001;

// Codes for which pdf_sign shows no error box; it still returns them to its caller.
bool SilentChoiceCode(int code) { return code == 17 || code == -3051 || code == -3006 || code == -3004; }

}  // namespace

int CTessarinCtrl::pdf_sign_precondition() {
  if (!m_bOpen) return kErrNoDocument;
  const int rc = pdf_onsize();
  if (rc != 0) return rc;
  if (g_userSettings().bVerifyBeforeSign) {
    // The outcome of this check goes to the log only and does not stop the sealing.
    const int verified = pdf_verify_before_sign();
    if (verified != 0) SEAL_LOG(VEMO_LOG_ERROR, "pdf_verify_before_sign error %d", verified);
  }
  return 0;
}

// Only arms the seal: the next left click places it. A picture already in m_sealPic is used as it
// stands, without asking the device or preparing it again.
int CTessarinCtrl::pdf_sign() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_sign");
  int rc = pdf_sign_precondition();
  if (rc != 0) return rc;
  if (m_sealPic.empty()) {
    int length = 0;
    rc = WIN_GetStampPicEx(nullptr, &length);
    if (rc != 0 || length <= 0) {
      // No error but no picture either: -1 keeps the caller from reading the 0 as success.
      if (rc == 0) rc = -1;
      m_lastErr.code = rc;
      if (!SilentChoiceCode(rc)) CtrlMessageBox(GetErrorText(rc), "错误");
      pdf_relayout();
      PDF_Client_ClearCertID_ForJS();
      return rc;
    }
    Bytes picture(static_cast<size_t>(length) + 1, 0);
    int got = length;
    rc = WIN_GetStampPicEx(picture.data(), &got);
    if (rc != 0) {
      if (!SilentChoiceCode(rc)) CtrlMessageBox(GetErrorText(rc), "错误");
      pdf_relayout();
      return rc;
    }
    // Cuts the spare byte and trusts the second length only within the first. With 5000 announced,
    // 4800 read gives 4800 bytes, while 0 or 6000 gives 5000.
    picture.resize(static_cast<size_t>(got > 0 && got <= length ? got : length));
    m_sealPic = std::move(picture);
    // Works on m_sealPic and fills m_sealPicGif, which the cursor below is made from, so it has to
    // run between the two.
    prepare_seal_pic(m_app);
  }
  m_hSealCursor = CreateCursorFromPicture(m_sealPicGif);
  m_bSealPending = 1;
  return 0;
}

// A click does one of two things: with a seal armed it places the seal and stops there; otherwise
// the kernel says what lies under the point and the switch acts on it.
void CTessarinCtrl::OnLButtonDown(unsigned, QPoint point) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnLButtonDown");
  m_clickPoint = point;
  if (!m_bOpen || !m_app) return;
  // Stays at -1000 unless a branch below stores an answer of its own.
  m_submitResult = -1000;
  // The kernel takes points of its view: the window's point less the view's corner.
  const QPoint inView = ToViewPoint(point);
  const int x = inView.x();
  const int y = inView.y();
  QWidget* wnd = ControlWindow();

  if (m_bSealPending) {
    // Disarmed before the kernel call and the error box, so a further click meanwhile cannot place
    // the same seal twice.
    m_bSealPending = 0;
    m_hSealCursor.reset();
    if (wnd) wnd->unsetCursor();
    const unsigned char* pic = m_sealPic.data();
    const int len = static_cast<int>(m_sealPic.size());
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    int rc;
    // The order of the tests decides when several flags are set: two-phase comes before batch, and
    // both before handwriting. Two-phase, batch and handwriting together give the two-phase batch
    // call, without the evidence.
    if (m_bTwoPhase && !m_bBatchByClick) {
      rc = WIN_SealByCoordinate_GenOrgPdf(m_app, pic, len, 1, fx, fy, 1, TwoPhaseSignerType(),
                                          m_orgSignCert.data(), static_cast<int>(m_orgSignCert.size()));
    } else if (m_bTwoPhase && m_bBatchByClick) {
      rc = WIN_BatchSealByCoordinate_GenOrgPdf(m_app, pic, len, m_batchStartPage, m_batchEndPage, m_batchRefPage, fx,
                                               fy, 1, TwoPhaseSignerType(), m_orgSignCert.data(),
                                               static_cast<int>(m_orgSignCert.size()));
    } else if (m_bBatchByClick) {
      rc = WIN_BatchSameSealByCoordinate(m_app, pic, len, m_batchStartPage, m_batchEndPage, fx, fy, 1);
    } else if (m_bHandwriteSeal) {
      // Held in a local so that the pointer passed below stays valid during the call.
      const std::string evidence = hw_evidence_base64();
      rc = WIN_SealByCoordinateInka(m_app, pic, len, 1, fx, fy, 1, m_padPicWidth, m_padPicHeight,
                                    reinterpret_cast<const unsigned char*>(evidence.data()),
                                    static_cast<int>(evidence.size()));
    } else {
      rc = WIN_SealByCoordinate(m_app, pic, len, 1, fx, fy, 1);
    }
    m_submitResult = rc;
    if (rc != 0) {
      m_lastErr.code = rc;
      CtrlMessageBox(GetErrorText(rc), "错误");
    } else {
      PDF_Client_ClearCertID_ForJS();
      FirePdfSignedEvent(0);
      m_bModified = 1;
      if (m_bTwoPhase) m_bPackPending = 1;
    }
    // pic points into m_sealPic, so this must wait until the kernel call is over. Once it is
    // empty, the next pdf_sign fetches a new picture.
    m_sealPic.clear();
    m_sealPicGif.clear();
    // The placement consumes every variant of the armed seal, whatever the kernel answered,
    // so that the next seal is an ordinary one unless armed otherwise.
    m_bBatchByClick = 0;
    m_bHandwriteSeal = 0;
    if (!KeepDocumentShown()) return;
    if (m_bTwoPhase) {
      m_bTwoPhase = 0;
      FirePdfGetOrgSignPdfHashEvent();
    } else {
      refreshSignList(1);
    }
    if (wnd) wnd->update();
    return;
  }

  if (wnd) wnd->setFocus(Qt::MouseFocusReason);
  // Cleared first and closed with a zero after the call, so it can be read as a C string;
  // SubmitDocument takes its address from it.
  std::memset(m_focusUrl, 0, sizeof m_focusUrl);
  const int kind = WIN_FocusType(m_app, x, y, m_focusUrl);
  m_focusUrl[sizeof m_focusUrl - 1] = 0;
  switch (kind) {
    case 1:
      // In view coordinates, and stored before the command is routed, because OnVerify reads the
      // point from here.
      m_fieldPoint = QPoint(x, y);
      // The verification of the clicked signature (OnVerify) is the verification part's.
      RouteCommand(32774);
      break;
    case 2: {
      SEAL_LOG(VEMO_LOG_INFO, "LeftBtnDown: empty seal begin");
      // Turns away a click that comes while an empty field is still being signed. Each exit after
      // the flag is set must clear it, or no empty field could be signed again.
      if (m_bEmptySealBusy) return;
      m_bEmptySealBusy = 1;
      m_fieldPoint = QPoint(x, y);
      WIN_SetPicDPI(m_app, m_picDPI);
      const int rc = WIN_SignEmptySeal(m_app, x, y);
      PDF_Client_ClearCertID_ForJS();
      if (rc != 0) {
        SEAL_LOG(VEMO_LOG_ERROR, "WIN_SignEmptySeal error");
        // The flag is still set while this box is open, so clicks on empty fields are ignored
        // until it closes.
        CtrlMessageBox("空签名域签章失败！", "错误");
        m_bEmptySealBusy = 0;
        KeepDocumentShown();
        return;
      }
      if (wnd) wnd->update();
      m_bModified = 1;
      pdf_relayout();
      FirePdfSignedEvent(0);
      refreshSignList(0);
      m_bEmptySealBusy = 0;
      SEAL_LOG(VEMO_LOG_INFO, "LeftBtnDown: empty seal end");
      break;
    }
    case 3: SubmitDocument(); break;
    // Nothing special under the point: it is offered to the host as a position. The page is stored
    // in any case, the coordinates and the event only follow a successful conversion.
    default: {
      m_pickPage = WIN_GetPageNum(m_app);
      float px = 0, py = 0;
      const int rc = WIN_ExportPosition(m_app, static_cast<float>(x), static_cast<float>(y), &px, &py);
      m_submitResult = rc;
      if (rc == 0) {
        m_pickX = px;
        m_pickY = py;
        FirePdfPosSignedEvent();
      }
      break;
    }
  }
}
