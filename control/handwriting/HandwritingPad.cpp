// The signature pad as the control drives it: the signing-position modes, one capture into
// the pending picture and the evidence record, the placement from the pad's sign button, the
// pad device connection and the display topology.
#include <QGuiApplication>
#include <QActionGroup>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <json/value.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "Common/CommonFunc.h"
#include "Util/vemo_log.h"
#include "Util/vemo_util.h"
#include "cert/OIDStructure.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "handwriting/ClientOsRecord.h"
#include "handwriting/DisplayModeBinding.h"
#include "orbisk/orbisk.h"
#include "handwriting/HwNotifyWindow.h"
#include "handwriting/PadAnswers.h"
#include "handwriting/SignPadDriver.h"
#include "sealing/SealPicture.h"
#include "win32/win32.h"

#define HW_LOG(level, ...) vemo_log_write(__FILE__, __LINE__, level, 0, __VA_ARGS__)
#define HW_ERROR(...) HW_LOG(VEMO_LOG_ERROR, __VA_ARGS__)

namespace {

constexpr int kNoDocument = -1001;
constexpr int kNoPad = -1026;
constexpr int kPadCallFailed = -1027;
constexpr int kEmptyPicture = -1025;
constexpr int kEmptyPenData = -1023;
constexpr int kPadCancelled = 16790018;  // 0x1003202
constexpr int kPadBusy = 16789764;       // 0x1003104
constexpr unsigned kSignButtonMessage = 0x46E;
constexpr int kTopologyClone = 2, kTopologyExtend = 4;

const char* const kPadFailedText = "连接手写屏失败，请确认设备是否正常运行！";


// A failed dispatch call: one log line with the pad's text (at most 255 characters).
int PadCallFailed(const CSignPadDriver& pad) {
  HW_ERROR("signdlg interface failed, comexception, invoke interface maybe not exist in the registry com, %.255s",
           pad.LastFailure().c_str());
  return kPadCallFailed;
}


// The pad's failure code after an empty answer; the pad may not have one.
int LastPadError(CSignPadDriver& pad, int fallback) {
  int32_t code = 0;
  if (!pad.get_last_error(&code)) return PadCallFailed(pad);
  return code != 0 ? code : fallback;
}

}  // namespace

// ---------------------------------------------------------------- the driver

namespace {

// Makes sure the driver exists; null (after the box, when an owner is given, and the log line) when
// the pad cannot be created, so that the next operation tries again.
CSignPadDriver* EnsurePad(std::shared_ptr<CSignPadDriver>& pad, CTessarinCtrl* boxOwner) {
  if (pad) return pad.get();
  pad = CSignPadDriver::Create();
  if (pad) return pad.get();
  if (boxOwner) boxOwner->CtrlMessageBox(kPadFailedText, "提示");
  HW_ERROR("create inka signdlg com failed");
  return nullptr;
}

// The control's point under the signature's centre (its picture w x h, its top-left corner at
// left, top on the desktop), 10 pixels up and left; nothing when the corner lies on no screen.
// Computed in 64 bits: the pad's numbers may be anything an int holds.
std::optional<QPoint> PlacementPoint(int left, int top, QPoint corner, int w, int h) {
  bool onScreen = false;
  for (const QScreen* screen : QGuiApplication::screens()) onScreen = onScreen || screen->geometry().contains(left, top);
  if (!onScreen) return std::nullopt;
  const int64_t x = int64_t{left} - corner.x() + w / 2 - 10;
  const int64_t y = int64_t{top} - corner.y() + h / 2 - 10;
  if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return std::nullopt;
  return QPoint(static_cast<int>(x), static_cast<int>(y));
}

}  // namespace

int CTessarinCtrl::do_check_display_mode() { return LoadCheckDisplayMode(); }

int CTessarinCtrl::do_set_display_mode(int mode) { return LoadSetDisplayMode(mode); }

int CTessarinCtrl::set_scriptPos_type() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::set_scriptPos_type");
  CSignPadDriver* pad = EnsurePad(m_signPad, this);
  if (!pad) return kNoPad;
  QWidget* self = ControlWindow();
  QWidget* host = self ? self->window() : nullptr;
  if (m_scriptPosType == 1) {
    std::string text;
    if (!pad->get_extend_screen_pos(&text)) return PadCallFailed(*pad);
    const std::optional<std::array<int, 4>> r = pad_answers::ScreenRect(text);
    if (!r) {
      CtrlMessageBox(kPadFailedText, "提示");
      const int code = LastPadError(*pad, kNoPad);
      HW_ERROR("signdlg get_extend_screen_pos failed, error = %d", code);
      return code;
    }
    if (host) {
      host->setGeometry((*r)[0], (*r)[1], (*r)[2] - (*r)[0], (*r)[3] - (*r)[1]);
      host->update();
    }
    if (m_bOpen && m_app) {
      WIN_SetResolution(m_app, 120);
      const int rc = set_pdf_display_rect(m_app);
      if (rc != 0) {
        HW_ERROR("pdf_script error %d", rc);
        return rc;
      }
      WIN_ShowPage(m_app);
    }
    int32_t ignored = 0, shown = 0;
    if (!pad->Long(11, {vcom::Variant::FromUtf8("UIConfigStyle"), vcom::Variant::FromUtf8("TansDlg")}, &ignored) ||
        !pad->Long(22, {vcom::Variant(int32_t{1}), vcom::Variant(int32_t{0}), vcom::Variant(int32_t{1000})},
                   &ignored) ||
        !pad->Long(25, {vcom::Variant(static_cast<uint32_t>(m_hWnd ? m_hWnd : hw_notify_window()))}, &shown))
      return PadCallFailed(*pad);
    if (shown != 0) {
      HW_ERROR("show sign icon failed %d", shown);
      return shown;
    }
    return 0;
  }
  if (m_scriptPosType == 0) {
    int32_t ignored = 0;
    if (!pad->Long(26, {}, &ignored)) return PadCallFailed(*pad);
    if (host) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) host->setGeometry(screen->geometry());
      host->update();
    }
    if (!pad->Long(11, {vcom::Variant::FromUtf8("UIConfigStyle"), vcom::Variant::FromUtf8("fullScreenReViewfp")},
                   &ignored) ||
        !pad->Long(22, {vcom::Variant(int32_t{1}), vcom::Variant(int32_t{0}), vcom::Variant(int32_t{300})}, &ignored))
      return PadCallFailed(*pad);
    pdf_onsize();
  }
  return 0;
}

int CTessarinCtrl::connect_sign_dev() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::connect_sign_dev");
  CSignPadDriver* pad = EnsurePad(m_signPad, this);
  if (!pad) return kNoPad;
  // The pad is disconnected first, then connected afresh.
  if (const int rc = disconnect_sign_dev()) return rc;
  int32_t rc = 0;
  if (!pad->Long(16, {}, &rc)) return PadCallFailed(*pad);
  if (rc != 0) {
    HW_ERROR("connect sign device failed %d", rc);
    return rc;
  }
  return 0;
}

int CTessarinCtrl::disconnect_sign_dev() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::disconnect_sign_dev");
  CSignPadDriver* pad = EnsurePad(m_signPad, nullptr);
  if (!pad) return kNoPad;
  int32_t rc = 0;
  if (!pad->Long(17, {}, &rc)) return PadCallFailed(*pad);
  if (rc != 0) {
    HW_ERROR("disconnect sign device failed %d", rc);
    return rc;
  }
  return 0;
}

int CTessarinCtrl::get_sign_screen_pos(int rect[4]) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::get_sign_screen_pos");
  CSignPadDriver* pad = EnsurePad(m_signPad, this);
  if (!pad) return kNoPad;
  std::string text;
  if (!pad->get_extend_screen_pos(&text)) return PadCallFailed(*pad);
  const std::optional<std::array<int, 4>> r = pad_answers::ScreenRect(text);
  if (!r) {
    CtrlMessageBox(kPadFailedText, "提示");
    const int code = LastPadError(*pad, kNoPad);
    HW_ERROR("signdlg get_extend_screen_pos failed, error = %d", code);
    return code;
  }
  for (int i = 0; i < 4; ++i) rect[i] = (*r)[i];
  return 0;
}

// ---------------------------------------------------------------- one capture

std::string CTessarinCtrl::get_OS_info() {
  if (!m_hwEvidence) m_hwEvidence = std::make_shared<CertOid>();
  if (!FillClientOS(vemo::osversion::QueryThisMachine(), &m_hwEvidence->ClientOS)) return "GetVersionEx failed";
  return std::string();
}

int CTessarinCtrl::acquireScript() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::acquireScript");
  CSignPadDriver* pad = m_signPad.get();
  if (!pad) {
    HW_ERROR("signdlg is empty");
    return kNoPad;
  }
  // A failed capture leaves nothing behind: no picture that the next sign button would place
  // without evidence, no evidence of another signature.
  auto fail = [this](int code) {
    m_sealPic.clear();
    m_sealPicGif.clear();
    m_hwEvidence = std::make_shared<CertOid>();
    return code;
  };
  m_hwEvidence = std::make_shared<CertOid>();

  int32_t rc = 0;
  if (!pad->Long(4, {}, &rc)) return fail(PadCallFailed(*pad));
  if (rc != 0) {
    if (rc != kPadCancelled && rc != kPadBusy) CtrlMessageBox(kPadFailedText, "提示");
    HW_ERROR("open_sign_dlg failed %d", rc);
    return fail(rc);
  }
  std::string image, script, fingerprint;
  if (!pad->get_sign_image(&image)) return fail(PadCallFailed(*pad));
  const std::string picture = image.empty() ? std::string() : Base64Decode(image);
  if (picture.empty()) {
    const int code = LastPadError(*pad, kEmptyPicture);
    HW_ERROR("signdlg get_sign_image empty %d", code);
    return fail(code);
  }
  m_sealPic.assign(picture.begin(), picture.end());

  if (!pad->get_script_data(&script)) return fail(PadCallFailed(*pad));
  if (script.empty()) {
    const int code = LastPadError(*pad, kEmptyPenData);
    HW_ERROR("get_script_data empty %d", code);
    return fail(code);
  }
  const Json::Value scriptValue = pad_answers::ScriptData(script);

  if (!pad->get_fp_image(&fingerprint)) return fail(PadCallFailed(*pad));
  if (fingerprint.empty()) {
    int32_t code = 0;
    if (!pad->get_last_error(&code)) return fail(PadCallFailed(*pad));
    HW_ERROR("get_fp_image empty %d", code);
  }

  Json::Value bio(Json::objectValue);
  bio["Script"] = scriptValue;
  Json::Value& finger = bio["FingerPrint"];
  finger["Data"] = fingerprint;
  finger["Format"] = "jpg";
  for (const char* key : {"DeiviceID", "DeviceName", "DriverVer", "SampleRate"}) finger["Device"][key] = "";
  m_hwEvidence->BioFeature.fromJson(bio);

  // The digest of the document before sealing, with the algorithm the signature will use:
  // the certificate viewer names SHA-256 for RSA signers and SM3 for SM2 signers.
  int isRsa = 0;
  rc = PDF_Client_SelectKey_ForJS(&isRsa);
  if (rc != 0) {
    HW_ERROR("PDF_Client_SelectKey_ForJS error %d", rc);
    return fail(rc);
  }
  unsigned char hash[256] = {};
  int hashLength = 32;
  rc = WIN_HashFile(isRsa ? "SHA256" : "SM3", m_tmpPath.c_str(), nullptr, 0, hash, &hashLength);
  if (rc != 0 || hashLength <= 0 || hashLength > static_cast<int>(sizeof hash)) {
    HW_ERROR("WIN_HashFile error %d", rc);
    return fail(rc != 0 ? rc : -1);
  }
  m_hwEvidence->Version = "2.9";
  m_hwEvidence->IDType.clear();
  m_hwEvidence->IDNumber.clear();
  m_hwEvidence->RawHash = vemo_base64_encode(hash, static_cast<size_t>(hashLength));
  get_OS_info();
  return 0;
}

std::string CTessarinCtrl::hw_evidence_base64() const {
  static const CertOid kEmpty;
  return vemo_base64_encode((m_hwEvidence ? *m_hwEvidence : kEmpty).toJsonText());
}

// ---------------------------------------------------------------- the pad's sign button

std::intptr_t CTessarinCtrl::deal_btnTrigger_message(std::uintptr_t, std::intptr_t) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::deal_btnTrigger_message");
  if (!m_bOpen) return kNoDocument;
  VerifyBeforeHandwriting();
  QPoint at(0, 0);
  if (m_sealPic.empty()) {
    CSignPadDriver* pad = m_signPad.get();
    if (!pad) {
      HW_ERROR("signdlg is empty");
      return kNoPad;
    }
    const int rc = acquireScript();
    if (rc != 0) return rc;
    m_bHandwriteSeal = 1;
    prepare_seal_pic(m_app, SealPicShape::Drawn);
    SealImage picture;
    DecodePicture(m_sealPic, PicFormat::Gif, picture);
    const int w = picture.Width(), h = picture.Height();
    QWidget* self = ControlWindow();
    const QPoint corner = self ? self->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    std::string text;
    if (!pad->get_sign_pos(&text)) {
      m_sealPic.clear();
      m_sealPicGif.clear();
      m_bHandwriteSeal = 0;
      return PadCallFailed(*pad);
    }
    const auto [left, top] = pad_answers::SignPosition(text);
    const std::optional<QPoint> placed = PlacementPoint(left, top, corner, w, h);
    if (!placed) {
      HW_ERROR("signdlg sign position off the screens, left = %d, top = %d", left, top);
      m_sealPic.clear();
      m_sealPicGif.clear();
      m_bHandwriteSeal = 0;
      return kPadCallFailed;
    }
    at = *placed;
    m_padPicWidth = w;
    m_padPicHeight = h;
  }
  m_bSealPending = 1;
  OnLButtonDown(0, at);
  return 0;
}

// ---------------------------------------------------------------- commands

void CTessarinCtrl::OnScriptpos() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnScriptpos");
  hw_choose_mode(32824, 1);
}

void CTessarinCtrl::OnDrag() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnDrag");
  hw_choose_mode(32823, 0);
}

// Marks the mode's menu item, applies the mode to the pad and, when the pad's screen extends
// the desktop, connects the pad for free signing (1) or disconnects it for drag mode (0).
void CTessarinCtrl::hw_choose_mode(int commandId, int mode) {
  hw_check_mode(commandId);
  m_scriptPosType = mode;
  set_scriptPos_type();
  const int topology = do_check_display_mode();
  if (topology == kTopologyClone) {
    HW_LOG(VEMO_LOG_INFO, "extend screen is in clone mode");
  } else if (topology == kTopologyExtend) {
    HW_LOG(VEMO_LOG_INFO, "extend screen is in extend mode");
    if (mode == 1) {
      if (const int rc = connect_sign_dev()) HW_ERROR("connect_sign_dev failed %d", rc);
    } else if (const int rc = disconnect_sign_dev()) {
      HW_ERROR("disconnect_sign_dev failed %d", rc);
    }
  }
}

void CTessarinCtrl::OnScreenExtend() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnScreenExtend");
  if (do_check_display_mode() != kTopologyExtend) {
    if (const int rc = do_set_display_mode(kTopologyExtend)) {
      HW_ERROR("set_display_mode failed %d", rc);
      return;
    }
    if (m_scriptPosType == 0) {
      if (const int rc = disconnect_sign_dev()) {
        HW_ERROR("disconnect_sign_dev failed %d", rc);
        return;
      }
    } else if (const int rc = connect_sign_dev()) {
      HW_ERROR("connect_sign_dev failed %d", rc);
      return;
    }
  }
  set_scriptPos_type();
}

void CTessarinCtrl::OnScreenClone() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnScreenClone");
  if (do_check_display_mode() != kTopologyClone) {
    if (const int rc = do_set_display_mode(kTopologyClone)) {
      HW_ERROR("set_display_mode failed %d", rc);
      return;
    }
    if (const int rc = connect_sign_dev()) {
      HW_ERROR("connect_sign_dev failed %d", rc);
      return;
    }
  }
  set_scriptPos_type();
}

QMenu* CTessarinCtrl::hw_pad_menu() {
  if (m_signDevMenu) return m_signDevMenu;
  // Menu 310: popup "手写签名" with the position modes and the mirror's commands; the control
  // receives the commands.
  auto* menu = new QMenu(QString::fromUtf8("手写签名"), ControlWindow());
  menu->setObjectName("310");
  QMenu* modes = menu->addMenu(QString::fromUtf8("签名定位方式"));
  auto* group = new QActionGroup(menu);
  struct Item {
    int id;
    const char* text;
    void (CTessarinCtrl::*handler)();
  };
  for (const Item& item : {Item{32824, "自由签", &CTessarinCtrl::OnScriptpos},
                           Item{32823, "先签后拖曳", &CTessarinCtrl::OnDrag}}) {
    QAction* a = modes->addAction(QString::fromUtf8(item.text));
    a->setObjectName(QString::number(item.id));
    a->setCheckable(true);
    a->setChecked(item.id == 32823);
    group->addAction(a);
    QObject::connect(a, &QAction::triggered, menu, [this, h = item.handler] { (this->*h)(); });
  }
  QMenu* mirror = menu->addMenu(QString::fromUtf8("复制屏"));
  for (const Item& item : {Item{32815, "打开", &CTessarinCtrl::OnCopyShowOpen},
                           Item{32816, "关闭", &CTessarinCtrl::OnCopyShowClose}}) {
    QAction* a = mirror->addAction(QString::fromUtf8(item.text));
    a->setObjectName(QString::number(item.id));
    QObject::connect(a, &QAction::triggered, menu, [this, h = item.handler] { (this->*h)(); });
  }
  m_signDevMenu = menu;
  return menu;
}

void CTessarinCtrl::OnDropDown(int buttonId, const QRect& buttonScreenRect) {
  if (buttonId != 32798) return;
  // Windows' bottom edge lies one pixel below Qt's; the menu starts one pixel lower still.
  hw_pad_menu()->popup(QPoint(buttonScreenRect.left(), buttonScreenRect.top() + buttonScreenRect.height() + 1));
}

int CTessarinCtrl::pdf_script() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_script");
  if (!m_bOpen) return kNoDocument;
  if (!m_signPad) {
    m_scriptPosType = 0;
    if (const int rc = set_scriptPos_type()) return rc;
  }
  // Free signing verifies in the button's handler, which it runs at once.
  if (m_scriptPosType == 1) return static_cast<int>(deal_btnTrigger_message(0, 0));
  VerifyBeforeHandwriting();
  if (m_scriptPosType == 0 && m_sealPic.empty()) {
    if (const int rc = acquireScript()) return rc;
    m_bHandwriteSeal = 1;
    prepare_seal_pic(m_app, SealPicShape::Drawn);
    m_hSealCursor = CreateCursorFromPicture(m_sealPicGif);
    m_bSealPending = 1;
  }
  return 0;
}

// ---------------------------------------------------------------- helpers

// The signatures already in the document are checked first when the settings ask for it; a
// failure is only reported (by the check's own dialog and the log), the signing goes on.
void CTessarinCtrl::VerifyBeforeHandwriting() {
  if (!g_userSettings().bVerifyBeforeSign) return;
  const int verified = pdf_verify_before_sign();
  if (verified != 0) HW_ERROR("pdf_verify_before_sign error %d", verified);
}

std::uintptr_t CTessarinCtrl::hw_notify_window() {
  if (!m_padNotify)
    m_padNotify = std::make_shared<HwNotifyWindow>([this](unsigned message, std::uintptr_t w, std::intptr_t l) {
      return message == kSignButtonMessage ? deal_btnTrigger_message(w, l) : std::intptr_t{0};
    });
  return m_padNotify->Handle();
}

void CTessarinCtrl::hw_check_mode(int commandId) {
  for (QAction* a : hw_pad_menu()->findChildren<QAction*>())
    if (a->objectName() == QString::number(commandId)) a->setChecked(true);
}

// Command 32798, the handwriting-board seal: fit the page, then capture on the pad.
void CTessarinCtrl::OnCommad_pdf_HandwritingBoard() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnCommad_pdf_HandwritingBoard");
  if (!m_bOpen) {
    CtrlMessageBox("请先打开文档！", "提示");
    return;
  }
  if (const int rc = pdf_onsize()) HW_ERROR("pdf_onsize error %d", rc);
  if (const int rc = pdf_script()) HW_ERROR("pdf_sign error %d", rc);
}
