/*
 * Runs the mirror window, its flip bar and the control's commands that open, close and scroll the
 * mirror. OnCopyShowOpen creates the window, InitWindow opens its kernel record, OpenPdf loads the
 * document, and then page and scale are matched; the order matters because the later steps work on
 * that record. The control and the mirror each have an own m_app, so a wheel step or flip is
 * applied to one and then passed to the other, wheel steps through queued calls. One event filter
 * on the application serves whichever mirror is current.
 */
#include "handwriting/CopyDlg.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWheelEvent>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "gdi/gdi.h"
#include "win32/win32.h"
#include "window/WindowMessages.h"

#define HW_ERROR(...) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, __VA_ARGS__)

namespace {

constexpr int kTopologyExtend = 4;
constexpr int kButtonUp = 4, kButtonDown = 5;
// Serves both as the background of the pictures and as the colour the button masks remove, so the
// two uses must stay equal.
const QColor kColorKey(240, 240, 240);

// The four numbers are left, top, right, bottom; the all-zero rectangle left by a failed position
// query counts as empty.
bool RectEmpty(const int r[4]) { return r[2] <= r[0] || r[3] <= r[1]; }

// The border pixels do not count: with left 0 and width 100, x passes from 1 to 98.
bool StrictlyInside(const QPoint& p, const QRect& r) {
  return p.x() > r.left() && p.x() < r.left() + r.width() - 1 && p.y() > r.top() && p.y() < r.top() + r.height() - 1;
}

// The two 88 x 88 flip pictures (bitmaps 319 and 320): an arrow on the colour key, which the
// bar leaves see-through.
QPixmap FlipPicture(bool up) {
  QImage img(88, 88, QImage::Format_RGB888);
  img.fill(kColorKey);
  QPainter p(&img);
  // Smoothed edges would blend with the key colour, and the mask, which matches that colour
  // exactly, would leave the blended pixels visible.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(64, 64, 64), 2));
  p.setBrush(QColor(96, 96, 96));
  p.drawEllipse(4, 4, 80, 80);
  p.setBrush(Qt::white);
  const QPointF upArrow[] = {{44, 20}, {68, 52}, {54, 52}, {54, 68}, {34, 68}, {34, 52}, {20, 52}};
  const QPointF downArrow[] = {{44, 68}, {68, 36}, {54, 36}, {54, 20}, {34, 20}, {34, 36}, {20, 36}};
  p.drawPolygon(up ? upArrow : downArrow, 7);
  p.end();
  return QPixmap::fromImage(img);
}

}  // namespace

// ---------------------------------------------------------------- the mouse hook
// One mirror is current for the whole process. While its window lives, every mouse event of
// the application over the pad's screen (outside the flip bar) gives it the keyboard focus,
// so that wheel steps reach it.
class CopyDlgMouseHook final : public QObject {
 public:
  // Created on first use and never deleted, so a mirror destroyed late can still unregister
  // through it.
  static CopyDlgMouseHook& Instance() {
    static CopyDlgMouseHook* hook = new CopyDlgMouseHook;
    return *hook;
  }
  // Turns null by itself when the mirror is destroyed, which the filter tests before using it.
  QPointer<CCopyDlg> current;
  bool installed = false;

 protected:
  // Observes without consuming: the base class returns false, so the event goes on to its
  // receiver. Without a flip bar nothing happens, and OpenPdf makes the bar just for documents of
  // more than one page.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel: {
        CCopyDlg* mirror = current.data();
        if (!mirror || !mirror->m_flipBar) break;
        // Valid because mouse and wheel events both derive from QSinglePointEvent; an event type
        // added to the cases above must do so too.
        const QPoint at = static_cast<QSinglePointEvent*>(event)->globalPosition().toPoint();
        const int* r = mirror->m_padRect;
        const QRect pad(r[0], r[1], r[2] - r[0], r[3] - r[1]);
        const QRect bar(mirror->m_flipBar->mapToGlobal(QPoint(0, 0)), mirror->m_flipBar->size());
        if (StrictlyInside(at, pad) && !StrictlyInside(at, bar)) mirror->setFocus(Qt::MouseFocusReason);
        break;
      }
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }
};

// ---------------------------------------------------------------- the flip bar

CFlipPage::CFlipPage(QWidget* mirror) : QDialog(mirror, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("316");
  auto make = [this](int id, const char* text, bool up) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::number(id));
    b->setToolTip(QString::fromUtf8(text));
    b->setAccessibleName(QString::fromUtf8(text));
    const QPixmap pix = FlipPicture(up);
    b->setIcon(QIcon(pix));
    b->setIconSize(pix.size());
    b->setFlat(true);
    b->setFixedSize(pix.size());
    // The mask also shapes the clickable area: the corners outside the circle do not belong to the
    // button.
    b->setMask(pix.createMaskFromColor(kColorKey, Qt::MaskInColor));
    return b;
  };
  m_up = make(317, "上一页", true);
  m_down = make(318, "下一页", false);
  m_w = m_up->width();
  m_h = m_up->height();
  // The parent must be a CCopyDlg, as it is in OpenPdf. The click handlers keep this plain
  // pointer, and the mirror's destructor deletes the bar before the mirror itself is gone.
  auto* owner = static_cast<CCopyDlg*>(mirror);
  connect(m_up, &QPushButton::clicked, this, [owner] { owner->FlipUp(); });
  connect(m_down, &QPushButton::clicked, this, [owner] { owner->FlipDown(); });
}

QPushButton* CFlipPage::Button(int id) const { return id == 317 ? m_up : id == 318 ? m_down : nullptr; }

void CFlipPage::PlaceOnScreen(const int r[4]) {
  // With a pad of (1920, 0, 3200, 800) and 88-pixel buttons, x is 3200 - 88 - 5 = 3107 and y is
  // (800 - 264) / 2 = 268, for a bar of 88 x 264. The buttons then start at 0 and 176, leaving a
  // gap of one button height.
  setGeometry(r[2] - m_w - 5, r[1] + (r[3] - r[1] - 3 * m_h) / 2, m_w, 3 * m_h);
  m_up->setGeometry(0, 0, m_w, m_h);
  m_down->setGeometry(0, 2 * m_h, m_w, m_h);
  // Only the two pictures are seen: the rest of the bar is the colour key.
  QRegion visible = m_up->mask().translated(0, 0);
  visible += m_down->mask().translated(0, 2 * m_h);
  setMask(visible);
  m_up->update();
  m_down->update();
}

// ---------------------------------------------------------------- the mirror

CCopyDlg::CCopyDlg(CTessarinCtrl* owner, const int padRect[4])
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_owner(owner),
      m_bgBrush(vg::CreateSolidBrush(vg::RGB(216, 216, 216))),
      m_shadowBrush(vg::CreateSolidBrush(vg::RGB(64, 64, 64))) {
  setObjectName("315");
  setWindowTitle(QString::fromUtf8("同步显示"));
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not clear the background with this attribute, so paintEvent has to cover the whole
  // window on each of its paths.
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (int i = 0; i < 4; ++i) m_padRect[i] = padRect[i];
  CopyDlgMouseHook::Instance().current = this;
  m_timer.setInterval(500);
  // Reads the page numbers from the control, not from the mirror's record, so the title follows
  // the control's state. The timer starts in InitWindow.
  connect(&m_timer, &QTimer::timeout, this, [this] {
    setWindowTitle(QString::fromUtf8("同步显示 (%1/%2)").arg(m_owner->m_curPage).arg(m_owner->m_pageCount));
  });
}

CCopyDlg::~CCopyDlg() {
  m_timer.stop();
  RemoveHook();
  // Null when no bar was made. Deleting it here also takes it off the mirror's child list, so
  // QWidget does not delete it again.
  delete m_flipBar.data();
  // The mirror's own record only: WIN_Close would also end the kernel's client library,
  // which the control's own record still needs.
  if (m_app) PDF_Client_CloseFile(m_app);
  vg::DeleteObject(m_bgBrush);
  vg::DeleteObject(m_shadowBrush);
}

bool CCopyDlg::HookInstalled() const {
  return CopyDlgMouseHook::Instance().installed && CopyDlgMouseHook::Instance().current == this;
}

// The filter is registered once for the process; a later mirror just takes over as current.
void CCopyDlg::InstallHook() {
  CopyDlgMouseHook& hook = CopyDlgMouseHook::Instance();
  hook.current = this;
  if (!hook.installed) qApp->installEventFilter(&hook);
  hook.installed = true;
}

// Runs on closing and again in the destructor; the flag keeps the second call from touching the
// application.
void CCopyDlg::RemoveHook() {
  CopyDlgMouseHook& hook = CopyDlgMouseHook::Instance();
  if (hook.installed) qApp->removeEventFilter(&hook);
  hook.installed = false;
}

bool CCopyDlg::InitWindow() {
  if (RectEmpty(m_padRect)) return false;
  setGeometry(m_padRect[0], m_padRect[1], m_padRect[2] - m_padRect[0], m_padRect[3] - m_padRect[1]);
  m_timer.start();
  // By now the geometry is set and the timer runs, and both stay so on failure. The null m_app is
  // what makes the following OpenPdf return -1.
  if (WIN_Open(&m_app) != 0) {
    m_app = nullptr;
    return false;
  }
  InstallHook();
  return true;
}

int CCopyDlg::OpenPdf(const std::string& path) {
  m_path = path;
  const std::u16string wide = vw::Utf8ToUtf16(path);
  if (!m_app) return -1;
  WIN_CloseFile(m_app);
  if (WIN_OpenFile(m_app, wide.c_str()) != 0) return -1;
  // Gates painting, wheel steps, flips and page jumps, since these hand m_app to the kernel and
  // need an open file.
  m_shown = true;
  m_lastPage = WIN_GetPageNum(m_app);
  if (WIN_GetPageCount(m_app) > 1) {
    if (!m_flipBar) m_flipBar = new CFlipPage(this);
    m_flipBar->PlaceOnScreen(m_padRect);
    m_flipBar->show();
    m_flipBar->update();
  }
  int imgW = 0, imgH = 0;
  WIN_GetImageWH(m_app, &imgW, &imgH);
  if (!RectEmpty(m_padRect) && imgH != 0) {
    const int padH = m_padRect[3] - m_padRect[1];
    // Counts the pad heights needed to cover the page image, rounded up, then averages the pad
    // height with one such share of the image and divides by 20. For a pad of 800 and an image of
    // 2000, n is 3, the share is 666 and the step 733 / 20 = 36.65. An empty rectangle or image
    // height 0 would divide by zero, so the step then keeps its earlier value.
    const int n = imgH / padH + (imgH % padH ? 1 : 0);
    m_flipStep = static_cast<float>(padH + imgH / n) * 0.5f / 20.0f;
  }
  return 0;
}

void CCopyDlg::GotoPage(int page) {
  m_lastPage = page;
  if (!m_shown) return;
  // The kernel takes a page jump as typed keys: page 12 is sent as '1', '2', 'g'.
  for (char c : std::to_string(page)) WIN_OnKey(m_app, c, 0);
  WIN_OnKey(m_app, 'g', 0);
  update();
}

void CCopyDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_shown || width() <= 0 || height() <= 0) {
    painter.fillRect(rect(), QColor(112, 112, 112));
    return;
  }
  QImage frame(size(), QImage::Format_RGB32);
  frame.fill(QColor(216, 216, 216));
  // The kernel draws straight into the pixels of frame, so frame must outlive the device context.
  // Without a context the window shows the plain grey fill.
  if (vg::HDC dc = vg::CreateDCOverMemory(frame.bits(), frame.width(), frame.height(), frame.bytesPerLine())) {
    WIN_Blit(m_app, dc, 0, nullptr, m_bgBrush, m_shadowBrush);
    vg::DeleteDC(dc);
  }
  painter.drawImage(0, 0, frame);
}

void CCopyDlg::wheelEvent(QWheelEvent* e) {
  if (!m_shown) return QDialog::wheelEvent(e);
  const int delta = e->angleDelta().y();
  // A purely horizontal wheel movement has no vertical delta and goes to the default handler.
  if (delta == 0) return QDialog::wheelEvent(e);
  const bool up = delta > 0;
  WIN_OnMouse(m_app, m_wheelPoint.x(), m_wheelPoint.y(), up ? kButtonUp : kButtonDown, 0, 1);
  WIN_OnMouse(m_app, m_wheelPoint.x(), m_wheelPoint.y(), up ? kButtonUp : kButtonDown, 0, -1);
  update();
  // The step reaches the control in its own scale; a control of no height takes it as it is.
  QWidget* view = m_owner->ControlWindow();
  const int controlHeight = view ? view->height() : 0;
  const double ratio = controlHeight > 0 ? static_cast<double>(height()) / controlHeight : 1.0;
  // Just the sign is sent on, but the scaled size decides whether anything is sent: a delta of 8
  // at ratio 0.1 truncates to 0 and the control gets no step.
  const int passed = static_cast<int>(delta * ratio);
  if (passed != 0) {
    QPointer<CCopyDlg> self(this);
    CTessarinCtrl* owner = m_owner;
    // Queued, so the control scrolls after this handler has returned. If the mirror is destroyed
    // first, the call is dropped and owner is not touched.
    QMetaObject::invokeMethod(
        this, [self, owner, passed] { if (self) owner->mirror_passed_step(passed > 0 ? 1 : -1); },
        Qt::QueuedConnection);
  }
  const int page = WIN_GetPageNum(m_app);
  // The page is compared at once, before the queued step runs, and the control is moved if it
  // stands on another page than the mirror.
  if (m_owner->m_app && page != WIN_GetPageNum(m_owner->m_app)) {
    WIN_GoPosition(m_owner->m_app, page, up ? 1000 : 0, m_scale, 0);
    if (view) view->update();
  }
  e->accept();
}

// Applies a step that began in the control. Nonzero key flags select the call that takes m_scale;
// mirror_follow_wheel passes 1 and so uses it.
void CCopyDlg::PassedStep(int keyFlags, int direction) {
  if (!m_shown || direction == 0) return;
  const int button = direction > 0 ? kButtonUp : kButtonDown;
  for (int state : {1, -1}) {
    if (keyFlags == 0) WIN_OnMouse(m_app, m_wheelPoint.x(), m_wheelPoint.y(), button, 0, state);
    else WIN_OnMouseEx(m_app, m_wheelPoint.x(), m_wheelPoint.y(), button, 0, state, m_scale);
  }
  update();
  const int page = WIN_GetPageNum(m_app);
  if (page != m_lastPage) {
    // Recorded before the step is sent back, so one page change is reported to the control once.
    m_lastPage = page;
    QPointer<CCopyDlg> self(this);
    CTessarinCtrl* owner = m_owner;
    QMetaObject::invokeMethod(
        this, [self, owner, direction] { if (self) owner->mirror_passed_step(direction > 0 ? 1 : -1); },
        Qt::QueuedConnection);
  }
}

void CCopyDlg::Flip(int button) {
  if (!m_shown) return;
  WIN_OnMouseNew(m_app, m_wheelPoint.x(), m_wheelPoint.y(), button, 0, 1, m_flipStep);
  WIN_OnMouseNew(m_app, m_wheelPoint.x(), m_wheelPoint.y(), button, 0, -1, m_flipStep);
  update();
  const int page = WIN_GetPageNum(m_app);
  QWidget* view = m_owner->ControlWindow();
  if (m_owner->m_app && page != WIN_GetPageNum(m_owner->m_app)) {
    for (char c : std::to_string(page)) WIN_OnKey(m_app, c, 0);
    WIN_OnKey(m_app, 'g', 0);
    if (view) view->update();
  }
  // The control makes the same flip on its own record, with the step converted by m_copyScale.
  if (button == kButtonUp) m_owner->mirror_scroll_up();
  else m_owner->mirror_scroll_down();
}

void CCopyDlg::FlipUp() { Flip(kButtonUp); }
void CCopyDlg::FlipDown() { Flip(kButtonDown); }

void CCopyDlg::closeEvent(QCloseEvent* e) {
  // The window goes; the object stays with the control until its close command.
  RemoveHook();
  // The kernel record stays open until the destructor, and m_copyDlg stays set, so the open
  // command keeps refusing a second mirror until OnCopyShowClose has run.
  m_timer.stop();
  if (m_flipBar) m_flipBar->hide();
  QDialog::closeEvent(e);
}

// ---------------------------------------------------------------- the control's side

void CTessarinCtrl::OnCopyShowOpen() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnCopyShowOpen");
  if (!m_bOpen) return;
  // The mirror needs the pad as a separate screen of an extended desktop and position mode 0;
  // either one missing ends the command.
  if (do_check_display_mode() != kTopologyExtend || m_scriptPosType != 0) {
    CtrlMessageBox("请设置签名定位方式为直接手写签模式！", "提示");
    HW_ERROR("current config donot support copydlg ");
    return;
  }
  if (m_copyDlg) {
    CtrlMessageBox("同步展示窗口已创建，请不要重复创建！", "提示");
    return;
  }
  int rect[4] = {0, 0, 0, 0};
  const int rc = get_sign_screen_pos(rect);
  m_copyDlg = std::make_shared<CCopyDlg>(this, rect);
  if (rc != 0) {
    HW_ERROR("get sign screen pos failed %d", rc);
    return;
  }
  CCopyDlg* mirror = m_copyDlg.get();
  const bool initialised = mirror->InitWindow();
  mirror->show();
  m_mirrorWnd = mirror;
  if (!initialised && !mirror->App()) {
    // No window of its own on the pad (an empty rectangle) or no kernel record: the open
    // below fails and says so.
  }
  m_mirrorPath = m_tmpPath;
  if (mirror->OpenPdf(m_mirrorPath) == -1) {
    HW_ERROR("open pdf failed ");
    return;
  }
  WIN_SetWinSize(mirror->App(), mirror->width(), mirror->height());
  WIN_InitResolution(mirror->App(), 0, 1);
  WIN_ShowPage(mirror->App());
  mirror->update();
  // The mirror opens on a page of its own, so the control's current page is read and the mirror
  // sent there.
  m_curPage = WIN_GetPageNum(m_app);
  mirror->GotoPage(m_curPage);
  int mine = 0, theirs = 0;
  WIN_GetResolution(m_app, &mine);
  WIN_GetResolution(mirror->App(), &theirs);
  // Ratio of the control's resolution to the mirror's: 120 against 96 gives 1.25 here and 0.8 for
  // the mirror. A zero on either side makes the scale that would divide by it 1.
  m_copyScale = theirs != 0 ? static_cast<float>(mine) / static_cast<float>(theirs) : 1.0f;
  mirror->SetScale(m_copyScale != 0 ? 1.0f / m_copyScale : 1.0f);
  // A failed connection is just logged; the mirror stays open.
  if (const int c = connect_sign_dev()) HW_ERROR("connect_sign_dev failed %d", c);
}

void CTessarinCtrl::OnCopyShowClose() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnCopyShowClose");
  if (m_copyDlg) {
    m_copyDlg.reset();
    m_mirrorWnd = nullptr;
    m_mirrorPath.clear();
  }
  // Depends on the display mode alone, so the pad is disconnected even when there was no mirror to
  // close.
  if (do_check_display_mode() == kTopologyExtend && m_scriptPosType == 0)
    if (const int rc = disconnect_sign_dev()) HW_ERROR("disconnect_sign_dev failed %d", rc);
}

void CTessarinCtrl::mirror_scroll_up() {
  if (!m_app || !m_copyDlg) return;
  // Brings the mirror's step into the control's scale: 36.65 at 1.25 becomes about 45.8.
  const float step = m_copyDlg->FlipStep() * m_copyScale;
  WIN_OnMouseNew(m_app, m_clickPoint.x(), m_clickPoint.y(), kButtonUp, 0, 1, step);
  WIN_OnMouseNew(m_app, m_clickPoint.x(), m_clickPoint.y(), kButtonUp, 0, -1, step);
  if (QWidget* view = ControlWindow()) view->update();
}

void CTessarinCtrl::mirror_scroll_down() {
  if (!m_app || !m_copyDlg) return;
  const float step = m_copyDlg->FlipStep() * m_copyScale;
  WIN_OnMouseNew(m_app, m_clickPoint.x(), m_clickPoint.y(), kButtonDown, 0, 1, step);
  WIN_OnMouseNew(m_app, m_clickPoint.x(), m_clickPoint.y(), kButtonDown, 0, -1, step);
  if (QWidget* view = ControlWindow()) view->update();
}

void CTessarinCtrl::mirror_follow_wheel(int delta) {
  if (!m_copyDlg || delta == 0) return;
  CCopyDlg* mirror = m_copyDlg.get();
  // Set before the step is queued because PassedStep reads the point when it runs; the mirror's
  // own wheel steps and flips use it afterwards too.
  mirror->SetWheelPoint(m_clickPoint);
  QPointer<CCopyDlg> target(mirror);
  QMetaObject::invokeMethod(
      mirror, [target, delta] { if (target) target->PassedStep(1, delta > 0 ? 1 : -1); }, Qt::QueuedConnection);
  if (m_app && mirror->Shown()) {
    const int page = WIN_GetPageNum(m_app);
    // Compares with the page the mirror last recorded and corrects it right away, ahead of the
    // step queued above.
    if (page != mirror->LastPage()) {
      WIN_GoPosition(mirror->App(), page, delta > 0 ? 1000 : 0, mirror->Scale(), 0);
      mirror->update();
    }
  }
}

void CTessarinCtrl::mirror_passed_step(int direction) {
  if (!m_app || !m_bOpen || direction == 0) return;
  // A passed-on step reaches the window as a wheel message without a wheel delta: the
  // direction in the point's x word.
  if (m_hWnd) {
    RouteMessage(tmsg::WM_MOUSEWHEEL, tmsg::MakeWParam(1, 0), tmsg::MakePointParam(QPoint(direction > 0 ? 1 : -1, 0)));
    return;
  }
  // Without a window to receive the message, the step goes directly to the kernel at scale 1.
  const int button = direction > 0 ? kButtonUp : kButtonDown;
  WIN_OnMouseEx(m_app, m_clickPoint.x(), m_clickPoint.y(), button, 0, 1, 1.0f);
  WIN_OnMouseEx(m_app, m_clickPoint.x(), m_clickPoint.y(), button, 0, -1, 1.0f);
  if (QWidget* view = ControlWindow()) view->update();
}
