/*
 * Serves the signature pad's script methods with a window on the pad's screen, and lets a test run
 * feed strokes and answers in place of a person. Pad methods first pass through Enter, which logs
 * the call and may throw a queued error or return a queued answer before the real work starts.
 * open_sign_dlg stores the capture that the image, script and position getters then read, so it
 * has to succeed before they have anything to give. All controls share the one Pad in the process,
 * including its last error. The seam_ methods fill its queues and work only while VEMO_TEST is 1.
 */
#include "SigPadCtrl.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QTabletEvent>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SigPadCapture.h"
#include "SigPadScreen.h"
#include "SigPadWindow.h"
#include "win32/win32.h"

namespace sigpad {

using vcom::BSTR;

namespace {

std::string Utf8(const BSTR& s) { return vw::Utf16ToUtf8(s); }
BSTR Wide(const std::string& s) { return vw::Utf8ToUtf16(s); }

// The methods that answer text instead of a code. seam_set_result accepts any text for these and
// demands a number for the rest, so a new text method has to be listed here.
bool IsTextMethod(int32_t dispid) {
  switch (dispid) {
    case DISPID_get_sign_image:
    case DISPID_get_script_data:
    case DISPID_get_fp_image:
    case DISPID_get_sign_pos:
    case DISPID_get_extend_screen_pos: return true;
    default: return false;
  }
}

// The methods that go through Enter; the seam refuses to queue an answer or error for any other
// dispid, as nothing would take it.
bool IsPadMethod(int32_t dispid) {
  switch (dispid) {
    case DISPID_open_sign_dlg:
    case DISPID_get_last_error:
    case DISPID_set_ui_config:
    case DISPID_connect_device:
    case DISPID_disconnect_device:
    case DISPID_set_sign_option:
    case DISPID_show_sign_icon:
    case DISPID_set_drag_mode: return true;
    default: return IsTextMethod(dispid);
  }
}

// The whole text must be one decimal number within int32: "-3" gives -3, while "", "12x", " 12"
// and "+5" give nothing.
std::optional<int32_t> ParseCode(const std::string& s) {
  int32_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The sign button on the pad's screen; pressing it posts kSignButtonMessage to its window.
class SignIcon final : public QWidget {
 public:
  SignIcon(const QRect& pad, vw::HWND target) : target_(target) {
    setObjectName("SignIcon");
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    button_ = new QPushButton(QString::fromUtf8("签名"), this);
    button_->setObjectName("SignButton");
    constexpr int kW = 96, kH = 48, kGap = 10;
    button_->setGeometry(0, 0, kW, kH);
    // Bottom right corner, kGap from both edges: on an 800x600 pad at (0, 0) the button sits at
    // (694, 542).
    setGeometry(pad.x() + pad.width() - kW - kGap, pad.y() + pad.height() - kH - kGap, kW, kH);
    connect(button_, &QPushButton::clicked, this, [this] { posted_ = vw::PostMessage(target_, kSignButtonMessage, 0, 0); });
  }
  // Presses the button as a person does; true when the message went out.
  bool Press() {
    // Cleared first so an earlier press cannot count for this one; click() runs the connected
    // lambda before it returns.
    posted_ = false;
    button_->click();
    return posted_;
  }

 private:
  vw::HWND target_;
  QPushButton* button_;
  // Carries the result of PostMessage out of the click handler, since a signal returns nothing.
  bool posted_ = false;
};

struct Pad {
  // Success does not clear it: it holds the latest failure until another replaces it.
  int32_t lastError = 0;
  // Set only by an accepted signature with ink; the next open_sign_dlg drops it.
  std::optional<Capture> capture;
  bool windowOpen = false;
  std::string uiStyle;
  int32_t option[3] = {0, 0, 0};
  // Becomes null by itself when Qt destroys the icon, so deleting through it cannot hit a dead
  // widget.
  QPointer<SignIcon> icon;
  // The seam.
  std::deque<std::string> strokes;
  // 0 leaves the window to the person, 1 presses OK, 2 presses Cancel. It stays in force for later
  // windows until seam_finish changes it.
  int finish = 0;
  // Queues by dispid, first in first out; each call to that method uses up one entry.
  std::map<int32_t, std::deque<std::string>> results;
  std::map<int32_t, std::deque<std::string>> raises;
  std::vector<std::pair<int32_t, std::string>> log;
};

// One pad per process, used on the GUI thread only (the dispatch layer refuses calls from
// other threads).
Pad& ThePad() {
  static Pad* pad = new Pad;  // never destroyed: Qt objects it points to die with the application
  return *pad;
}

// Reads the environment on each call; any value but exactly "1" leaves the seam off.
bool SeamOn() {
  const char* t = std::getenv("VEMO_TEST");
  return t && std::strcmp(t, "1") == 0;
}

// Logs a pad call and answers what the seam put in its place, if anything.
std::optional<std::string> Enter(int32_t dispid, std::string args = {}) {
  Pad& pad = ThePad();
  // Logged before anything can throw or answer, so the log shows those calls as well.
  pad.log.emplace_back(dispid, std::move(args));
  // Errors go before answers: with one of each queued, the first call throws and the second gets
  // the answer.
  if (auto it = pad.raises.find(dispid); it != pad.raises.end() && !it->second.empty()) {
    std::string text = std::move(it->second.front());
    // Removed before the throw, so the error strikes one call only.
    it->second.pop_front();
    throw std::runtime_error(text);
  }
  if (auto it = pad.results.find(dispid); it != pad.results.end() && !it->second.empty()) {
    std::string answer = std::move(it->second.front());
    it->second.pop_front();
    return answer;
  }
  return std::nullopt;
}

// Returns its argument so a method can record and return a code in one statement; text methods use
// the comma operator to return an empty BSTR instead.
int32_t Fail(int32_t code) {
  ThePad().lastError = code;
  return code;
}

// An injected failure becomes the last error just as a real one does; an injected 0 leaves it
// alone, like a real success.
int32_t InjectedCode(const std::string& answer) {
  const int32_t code = ParseCode(answer).value_or(0);
  if (code != 0) ThePad().lastError = code;
  return code;
}

// Built once and kept for the life of the process, because the events sent with it refer to it by
// pointer.
const QPointingDevice* Stylus() {
  static const QPointingDevice* stylus = new QPointingDevice(
      "sigpad seam stylus", 0x5e1d, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
  return stylus;
}

// Draws one seam stroke through the area's own input handlers.
void DrawStroke(SignArea* area, const std::string& text) {
  struct P {
    int x, y, pressure;
    int64_t time;
  };
  // Points are "x,y,pressure,time" split by ';'. "10,20,0,0;30,40,0,15" is a mouse press at
  // (10,20), a move to (30,40) and a release there.
  std::vector<P> pts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    // Fields left out stay 0, so "10,20" is a mouse point at time 0.
    int64_t n[4] = {0, 0, 0, 0};
    const char* p = text.data() + pos;
    const char* e = text.data() + end;
    for (int i = 0; i < 4 && p < e; ++i) {
      // Text that is not a number does not advance p, so that field and those after it stay 0.
      p = std::from_chars(p, e, n[i]).ptr;
      if (p < e && *p == ',') ++p;
    }
    pts.push_back({static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), n[3]});
    pos = end + 1;
  }
  // Event times start far from 0, which the area reads as "no time from the platform".
  constexpr uint64_t kTimeBase = 1000000;
  for (size_t i = 0; i < pts.size(); ++i) {
    const QPointF local(pts[i].x, pts[i].y);
    const QPointF global = area->mapToGlobal(local);
    const bool first = i == 0, last = i + 1 == pts.size();
    // A negative time counts as 0.
    const uint64_t ts = kTimeBase + static_cast<uint64_t>(std::max<int64_t>(0, pts[i].time));
    // Pressure above 0 is sent as a pen event, otherwise as a mouse event.
    if (pts[i].pressure > 0) {
      // The inverse of PressureFromTablet: 3 becomes 0.75, which that function turns back into 3.
      const double pressure = static_cast<double>(pts[i].pressure) / kPressMax;
      auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QTabletEvent ev(type, Stylus(), local, global, pressure, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, buttons);
        ev.setTimestamp(ts);
        QCoreApplication::sendEvent(area, &ev);
      };
      send(first ? QEvent::TabletPress : QEvent::TabletMove, Qt::LeftButton);
      // Sent in addition to the press or move, so a one-point stroke still gets both press and
      // release.
      if (last) send(QEvent::TabletRelease, Qt::NoButton);
    } else {
      auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, local, global, button, buttons, Qt::NoModifier);
        ev.setTimestamp(ts);
        QCoreApplication::sendEvent(area, &ev);
      };
      // A move names no button of its own; the held left button shows only in the button set.
      if (first) send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
      else send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
      if (last) send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
  }
}

}  // namespace

CPervoSignDlgCtrl::CPervoSignDlgCtrl(vcom::Module* module) : Control(module, 100, 50) {}

// Runs the window modally and returns only when it closes. A queued answer returns at once,
// without a window and without touching the stored capture, so an injected success gives the
// getters no new signature.
int32_t CPervoSignDlgCtrl::open_sign_dlg() {
  if (auto r = Enter(DISPID_open_sign_dlg)) return InjectedCode(*r);
  Pad& pad = ThePad();
  // The sign button can arrive while the window is open (its message reaches the host,
  // which asks for a signature again): one window at a time.
  if (pad.windowOpen) return Fail(kPadBusy);
  // A failed or cancelled capture leaves nothing that a later call could hand out.
  pad.capture.reset();
  // Looked up after the reset, so a missing screen also discards the previous signature.
  const std::optional<QRect> screen = PadScreenRect();
  if (!screen) return Fail(kPadNoScreen);
  SignWindow window(*screen, pad.uiStyle == "TansDlg");
  pad.windowOpen = true;
  // Clears the flag on every way out, an exception included; otherwise each later call would be
  // refused as busy.
  struct Closed {
    ~Closed() { ThePad().windowOpen = false; }
  } closed;
  // The window is shown and laid out before the seam draws, because DrawStroke maps points through
  // the area's actual position.
  window.show();
  if (window.layout()) window.layout()->activate();
  while (!pad.strokes.empty()) {
    const std::string stroke = std::move(pad.strokes.front());
    // Taken off the queue before it is drawn, so a stroke belongs to one window only.
    pad.strokes.pop_front();
    DrawStroke(window.Area(), stroke);
  }
  if (pad.finish == 1 || pad.finish == 2) {
    const bool sign = pad.finish == 1;
    // The click has to wait for exec's event loop, since a click before exec would not end it.
    // With the window as context, the timer is dropped if the window goes first.
    QTimer::singleShot(0, &window, [&window, sign] {
      // OK is disabled in some states; Cancel is pressed then, so an unattended run does not wait
      // for ever.
      QPushButton* b = sign && window.OkButton()->isEnabled() ? window.OkButton() : window.CancelButton();
      b->click();
    });
  }
  const int answer = window.exec();
  // Accepting with no ink counts as a cancel, so a stored capture always has some.
  if (answer != QDialog::Accepted || !window.Area()->HasInk()) return Fail(kPadCancelled);
  pad.capture = window.Area()->TakeCapture();
  return kPadOk;
}

// Draws the picture anew from the stored capture on each call and leaves the capture in place.
BSTR CPervoSignDlgCtrl::get_sign_image() {
  if (auto r = Enter(DISPID_get_sign_image)) return Wide(*r);
  const Pad& pad = ThePad();
  if (!pad.capture) return Fail(kPadNoSignature), BSTR();
  return Wide(PngBase64(Picture(*pad.capture)));
}

BSTR CPervoSignDlgCtrl::get_script_data() {
  if (auto r = Enter(DISPID_get_script_data)) return Wide(*r);
  const Pad& pad = ThePad();
  if (!pad.capture) return Fail(kPadNoSignature), BSTR();
  return Wide(ScriptJson(*pad.capture));
}

// A queued answer is returned without being stored, so the next plain call reports the real last
// error again.
int32_t CPervoSignDlgCtrl::get_last_error() {
  if (auto r = Enter(DISPID_get_last_error)) return ParseCode(*r).value_or(0);
  return ThePad().lastError;
}

BSTR CPervoSignDlgCtrl::get_fp_image() {
  if (auto r = Enter(DISPID_get_fp_image)) return Wide(*r);
  // A mouse or a tablet reads no fingerprint.
  return Fail(kPadNoFingerprint), BSTR();
}

int32_t CPervoSignDlgCtrl::set_ui_config(const BSTR& name, const BSTR& value) {
  const std::string n = Utf8(name), v = Utf8(value);
  // Logged before the check, so refused settings appear in the log too.
  if (auto r = Enter(DISPID_set_ui_config, n + "," + v)) return InjectedCode(*r);
  // Exact, case-sensitive match; a refused pair leaves the earlier style in force.
  if (n != "UIConfigStyle" || (v != "TansDlg" && v != "fullScreenReViewfp")) return Fail(kPadBadArgument);
  ThePad().uiStyle = v;
  return kPadOk;
}

BSTR CPervoSignDlgCtrl::get_sign_pos() {
  if (auto r = Enter(DISPID_get_sign_pos)) return Wide(*r);
  const Pad& pad = ThePad();
  if (!pad.capture) return Fail(kPadNoSignature), BSTR();
  // Desktop position of the cut picture's corner, not of the ink: with the area at (1920,0) and
  // the picture starting at (38,28) in it, the answer is (1958,28).
  const QPoint at = pad.capture->areaOrigin + PictureRect(*pad.capture).topLeft();
  return Wide(PositionJson(at.x(), at.y()));
}

BSTR CPervoSignDlgCtrl::get_extend_screen_pos() {
  if (auto r = Enter(DISPID_get_extend_screen_pos)) return Wide(*r);
  const std::optional<QRect> screen = PadScreenRect();
  if (!screen) return Fail(kPadNoScreen), BSTR();
  return Wide(RectJson(*screen));
}

int32_t CPervoSignDlgCtrl::connect_device() {
  if (auto r = Enter(DISPID_connect_device)) return InjectedCode(*r);
  // The stand-in has no device link to open: the pad is there when its screen is.
  return PadScreenRect() ? kPadOk : Fail(kPadNoScreen);
}

int32_t CPervoSignDlgCtrl::disconnect_device() {
  if (auto r = Enter(DISPID_disconnect_device)) return InjectedCode(*r);
  return kPadOk;
}

int32_t CPervoSignDlgCtrl::set_sign_option(int32_t option, int32_t reserved, int32_t value) {
  if (auto r = Enter(DISPID_set_sign_option,
                     std::to_string(option) + "," + std::to_string(reserved) + "," + std::to_string(value)))
    return InjectedCode(*r);
  Pad& pad = ThePad();
  pad.option[0] = option;
  pad.option[1] = reserved;
  pad.option[2] = value;
  return kPadOk;
}

int32_t CPervoSignDlgCtrl::show_sign_icon(uint32_t window) {
  if (auto r = Enter(DISPID_show_sign_icon, std::to_string(window))) return InjectedCode(*r);
  // Both checks come before the old icon is deleted, so a failed call leaves that icon on the
  // screen.
  if (!vw::IsWindow(window)) return Fail(kPadBadArgument);
  const std::optional<QRect> screen = PadScreenRect();
  if (!screen) return Fail(kPadNoScreen);
  Pad& pad = ThePad();
  // At most one icon exists; deleting a null pointer is harmless when there was none.
  delete pad.icon.data();
  pad.icon = new SignIcon(*screen, window);
  pad.icon->show();
  return kPadOk;
}

int32_t CPervoSignDlgCtrl::set_drag_mode() {
  if (auto r = Enter(DISPID_set_drag_mode)) return InjectedCode(*r);
  // In drag mode the host arms the picture itself; a sign button left from free signing
  // would place signatures where the pad reports them.
  Pad& pad = ThePad();
  delete pad.icon.data();
  return kPadOk;
}

// Only queues the text, unchecked; the next window draws the strokes in the order they were fed.
// Seam calls do not pass through Enter, so they are not logged.
int32_t CPervoSignDlgCtrl::seam_feed_stroke(const BSTR& points) {
  if (!SeamOn()) return kPadSeamOff;
  ThePad().strokes.push_back(Utf8(points));
  return kPadOk;
}

int32_t CPervoSignDlgCtrl::seam_finish(int32_t how) {
  if (!SeamOn()) return kPadSeamOff;
  if (how < 0 || how > 2) return kPadBadArgument;
  ThePad().finish = how;
  return kPadOk;
}

int32_t CPervoSignDlgCtrl::seam_set_result(int32_t dispid, const BSTR& answer) {
  if (!SeamOn()) return kPadSeamOff;
  const std::string a = Utf8(answer);
  // A non-numeric answer for a code method is refused here, since InjectedCode would read it as 0,
  // a success.
  if (!IsPadMethod(dispid) || (!IsTextMethod(dispid) && !ParseCode(a))) return kPadBadArgument;
  ThePad().results[dispid].push_back(a);
  return kPadOk;
}

int32_t CPervoSignDlgCtrl::seam_raise(int32_t dispid, const BSTR& text) {
  if (!SeamOn()) return kPadSeamOff;
  if (!IsPadMethod(dispid)) return kPadBadArgument;
  ThePad().raises[dispid].push_back(Utf8(text));
  return kPadOk;
}

// Success means the message was posted, not that the target window has handled it.
int32_t CPervoSignDlgCtrl::seam_press_button() {
  if (!SeamOn()) return kPadSeamOff;
  Pad& pad = ThePad();
  if (!pad.icon) return kPadNoSignIcon;
  return pad.icon->Press() ? kPadOk : Fail(kPadNoSignIcon);
}

// With detail 0, calls to dispids 3 and 4 give "3,4"; otherwise each call has its own line, with
// its arguments after a space. An empty answer means no calls or the seam switched off.
BSTR CPervoSignDlgCtrl::seam_call_log(int32_t detail) {
  if (!SeamOn()) return BSTR();
  std::string out;
  for (const auto& [id, args] : ThePad().log) {
    if (!out.empty()) out += detail ? "\n" : ",";
    out += std::to_string(id);
    if (detail && !args.empty()) out += " " + args;
  }
  return Wide(out);
}

// Clears the log alone; queued strokes, answers and errors stay.
int32_t CPervoSignDlgCtrl::seam_clear_log() {
  if (!SeamOn()) return kPadSeamOff;
  ThePad().log.clear();
  return kPadOk;
}

}  // namespace sigpad
