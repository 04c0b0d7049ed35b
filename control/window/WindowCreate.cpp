// Window creation and destruction, the message router, the control's message box and the
// layout of the child windows.
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QLayout>
#include <algorithm>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "qthost/qthost.h"
#include "win32/win32.h"
#include "window/CommandTable.h"
#include "orbisk/orbisk.h"
#include "gdi/gdi.h"
#include "methods/ToolbarRows.h"
#include "window/TessarinWnd.h"
#include "window/ToolbarPictures.h"
#include "window/WindowMessages.h"

using namespace tmsg;

namespace {

// One toolbar row of the table, its buttons 43 x 64 with 36 x 36 pictures and one text line.
// A row narrower than its buttons keeps the rest in its overflow menu (the row's extension
// button), so every command stays reachable at any width.
QToolBar* MakeRow(QWidget* parent, const char* name, const ToolbarRow& row, QColor tile, CTessarinCtrl* ctrl) {
  auto* bar = new QToolBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(36, 36));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->layout()->setContentsMargins(0, 0, 0, 0);
  bar->layout()->setSpacing(0);
  // The row paints its own ground: nothing of the page shows through between its buttons.
  bar->setAutoFillBackground(true);
  QFont font("WenQuanYi Micro Hei");
  font.setPixelSize(12);
  bar->setFont(font);
  for (std::size_t i = 0; i < row.count; ++i) {
    const ToolbarButton& b = row.buttons[i];
    const QString text = QString::fromUtf8(b.text);
    QAction* a = bar->addAction(ToolbarButtonIcon(b.id, b.icon, text, tile), text);
    a->setObjectName(QString::number(b.id));
    a->setToolTip(text);
    const int id = b.id;
    QObject::connect(a, &QAction::triggered, bar, [ctrl, id] { ctrl->RouteCommand(id); });
    if (QWidget* w = bar->widgetForAction(a)) w->setFixedSize(43, 64);
  }
  return bar;
}

}  // namespace

QWidget* CTessarinCtrl::CreateWidget(QWidget* parent) { return new CTessarinWnd(parent, this); }

void CTessarinCtrl::OnCreate() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnCreate");
  auto* wnd = static_cast<CTessarinWnd*>(ControlWindow());
  m_createResult = -1;
  if (!wnd) return;
  if (WIN_Open(&m_app) != 0) {
    m_app = nullptr;
    return;
  }
  // A host that showed no dialogs of its own (a plain page) gets the control's: the device's
  // PIN prompt and certificate choice as Qt dialogs.
  if (!vqt::DeviceDialogsInstalled()) vqt::InstallDeviceDialogs();
  read_user_settings();
  m_bgColor = QColor(0xD8, 0xD8, 0xD8);
  m_gdiBgBrush = vg::CreateSolidBrush(vg::RGB(m_hBgBrush.color().red(), m_hBgBrush.color().green(),
                                              m_hBgBrush.color().blue()));
  m_gdiShadowBrush = vg::CreateSolidBrush(vg::RGB(m_hShadowBrush.color().red(), m_hShadowBrush.color().green(),
                                                  m_hShadowBrush.color().blue()));
  m_hWnd = vw::RegisterWindow(
      [this](vw::HWND, unsigned message, std::uintptr_t w, std::intptr_t l) { return RouteMessage(message, w, l); },
      vqt::GuiThreadPoster());
  vqt::BindWindow(m_hWnd, wnd);
  const int W = wnd->width(), H = wnd->height();

  // Status bar: pane 0 the page ("页码"), pane 1 a fixed caption.
  m_statusBar = new QStatusBar(wnd);
  m_statusBar->setObjectName(QString::number(kStatusBarId));
  m_statusBar->setSizeGripEnabled(false);
  // The bars paint their own ground over the window's.
  m_statusBar->setAutoFillBackground(true);
  auto* pane0 = new QLabel(QString::fromUtf8("页码"), m_statusBar);
  pane0->setObjectName("pane0");
  pane0->setFixedWidth(std::max(W - 180, 0));
  auto* pane1 = new QLabel(QString::fromUtf8("就绪"), m_statusBar);
  pane1->setObjectName("pane1");
  m_statusBar->addWidget(pane0);
  m_statusBar->addWidget(pane1, 1);
  m_statusBar->setGeometry(0, H - 20, W, 20);
  m_statusBar->setVisible(m_bShowStatusBar != 0);

  // The four toolbar rows; the page row carries the page box and its label.
  m_fileBar = MakeRow(wnd, "fileBar", kToolbarRows[0], QColor(0x3A, 0x6E, 0xA5), this);
  m_pageBar = MakeRow(wnd, "pageBar", kToolbarRows[1], QColor(0x4A, 0x8A, 0x4A), this);
  m_viewBar = MakeRow(wnd, "viewBar", kToolbarRows[2], QColor(0x8A, 0x6A, 0x2A), this);
  m_sealBar = MakeRow(wnd, "sealBar", kToolbarRows[3], QColor(0xB0, 0x30, 0x30), this);
  m_pageEdit = new QLineEdit(QStringLiteral("0"), m_pageBar);
  m_pageEdit->setObjectName(QString::number(kPageEditId));
  m_pageEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_pageEdit->setGeometry(180, 12, 45, 23);
  m_pageEdit->setEnabled(false);
  m_pageEdit->installEventFilter(wnd);
  m_pageLabel = new QLabel(QStringLiteral("/ 0"), m_pageBar);
  m_pageLabel->setObjectName(QString::number(kPageLabelId));
  m_pageLabel->setGeometry(230, 14, 100, 21);
  // The label takes the focus after Enter in the page box, as the count text does.
  m_pageLabel->setFocusPolicy(Qt::ClickFocus);

  // The left-bar manager makes its window here (the panels part).
  CreateLeftBar();

  m_progress = new QProgressBar(wnd);
  m_progress->setObjectName(QString::number(kProgressId));
  m_progress->setGeometry(0, 53, W, 10);
  m_progress->setTextVisible(false);
  m_progress->setStyleSheet("QProgressBar { background: rgb(112,112,112); border: 0; }");
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->hide();

  m_hScroll = new QScrollBar(Qt::Horizontal, wnd);
  m_hScroll->setObjectName(QString::number(kHScrollId));
  m_hScroll->setGeometry(0, H - 17, std::max(W - 17, 0), 17);
  m_vScrollTop = m_bShowToolBar ? 64 : 0;
  m_vScrollBottom = m_bShowStatusBar ? H - 70 : H;
  m_vScroll = new QScrollBar(Qt::Vertical, wnd);
  m_vScroll->setObjectName(QString::number(kVScrollId));
  m_vScroll->setGeometry(W - 17, m_vScrollTop, 17, std::max(m_vScrollBottom - m_vScrollTop, 0));
  m_hScroll->setAutoFillBackground(true);
  m_vScroll->setAutoFillBackground(true);
  m_hScroll->hide();
  m_vScroll->hide();
  // Each bar action reaches the router as WM_HSCROLL / WM_VSCROLL with the scroll code, as the
  // bars of the platform send them; the thumb's release is SB_THUMBPOSITION.
  const auto wire = [this](QScrollBar* bar, unsigned message) {
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar, message](int action) {
      int code = -1;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
        default: return;
      }
      RouteMessage(message, MakeWParam(static_cast<unsigned>(code), 0) |
                                (static_cast<std::uintptr_t>(static_cast<std::uint32_t>(bar->sliderPosition())) << 32),
                   reinterpret_cast<std::intptr_t>(bar));
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, bar, message] {
      RouteMessage(message, MakeWParam(SB_THUMBPOSITION, 0) |
                                (static_cast<std::uintptr_t>(static_cast<std::uint32_t>(bar->sliderPosition())) << 32),
                   reinterpret_cast<std::intptr_t>(bar));
    });
  };
  wire(m_hScroll, WM_HSCROLL);
  wire(m_vScroll, WM_VSCROLL);

  // The handwriting menu (310) with 32823 checked, drag mode applied to the pad (its answer
  // is not used: without the pad software the notice was shown and the window goes on), and
  // the pad connected when the displays are cloned.
  hw_pad_menu();
  m_scriptPosType = 0;
  set_scriptPos_type();
  if (do_check_display_mode() == 2) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "extend screen is in clone mode");
    if (const int rc = connect_sign_dev())
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "connect_sign_dev failed %d", rc);
  }

  m_pageTimer = new QTimer(wnd);
  m_pageTimer->setInterval(100);
  QObject::connect(m_pageTimer, &QTimer::timeout, wnd, [this] { RouteMessage(WM_TIMER, 0, 0); });

  m_createResult = 0;
  LayoutChildWindows();
}

void CTessarinCtrl::OnDestroy() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnDestroy");
  if (m_pageTimer) m_pageTimer->stop();
  if (m_app) WIN_Close(m_app);
  // The record is gone with the window: nothing may reach it, and no document is shown.
  m_app = nullptr;
  m_bOpen = 0;
  if (m_hWnd) {
    vqt::BindWindow(m_hWnd, nullptr);
    vw::UnregisterWindow(m_hWnd);
    m_hWnd = 0;
  }
  if (m_paintDC) vg::DeleteDC(m_paintDC);
  m_paintDC = nullptr;
  if (m_gdiBgBrush) vg::DeleteObject(m_gdiBgBrush);
  if (m_gdiShadowBrush) vg::DeleteObject(m_gdiShadowBrush);
  m_gdiBgBrush = m_gdiShadowBrush = nullptr;
  if (auto* wnd = dynamic_cast<CTessarinWnd*>(ControlWindow())) wnd->Detach();
  m_pageTimer = nullptr;
  m_statusBar = nullptr;
  m_fileBar = m_pageBar = m_viewBar = m_sealBar = nullptr;
  m_progress = nullptr;
  m_hScroll = m_vScroll = nullptr;
  m_pageEdit = nullptr;
  m_pageLabel = nullptr;
}

std::intptr_t CTessarinCtrl::RouteMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  const CommandRow* row = FindCommandRow(message, wParam);
  if (!row) return 0;
  try {
    return row->handler(*this, wParam, lParam);
  } catch (...) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "message 0x%x failed", message);
    return 0;
  }
}

bool CTessarinCtrl::RouteCommand(int id) {
  if (!FindCommandRow(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), 0))) return false;
  RouteMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), 0), 0);
  return true;
}

int CTessarinCtrl::CtrlMessageBox(const std::string& text, const std::string& caption) {
  return vw::MessageBox(static_cast<vw::HWND>(m_hWnd), text, caption, vw::MB_OK | vw::MB_TOPMOST);
}

void CTessarinCtrl::OnSize() { LayoutChildWindows(); }

namespace {

// The view follows the window: the kernel's view takes the new client size (less the bars),
// the page is drawn for it (centred where it is narrower or shorter than the view) and the
// scroll bars get the new ranges, their thumbs where the kernel's view now stands.
// Only a new size counts: a layout pass at the size the view already has (a repeated size
// event) keeps the kernel's view as it is, its rotation included.
void FollowWindowSize(CTessarinCtrl& c, int W, int H) {
  if (!c.m_bOpen || !c.m_app) return;
  QWidget* wnd = c.ControlWindow();
  const QSize size(W, H);
  if (wnd->property("vemoViewSize").toSize() == size) return;
  if (c.set_pdf_display_rect(c.m_app) != 0) return;
  WIN_ShowPage(c.m_app);
  c.store_page_rect();
  const int page = WIN_GetPageNum(c.m_app);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(c.m_app, &w, &h, &offset, page);
  int panX = 0, panY = 0;
  WIN_GetPan(c.m_app, &panX, &panY);
  const int bottom = c.m_bShowStatusBar ? H - 20 : H;
  const int top = c.m_bShowToolBar ? 64 : 0;
  c.m_hScroll->setVisible(w > W);
  if (w > W) {
    c.m_hScroll->setRange(0, std::max(w - W, 0));
    c.m_hScroll->setPageStep(W);
    c.m_hScroll->setValue(std::clamp(-panX, 0, std::max(w - W, 0)));
    c.m_scrollAreaHeight = bottom;
  }
  const int count = WIN_GetPageCount(c.m_app);
  const bool tall = static_cast<long long>(count) * h > H;
  c.m_vScroll->setVisible(tall);
  if (tall) {
    const int step = std::min(h, H - top);
    const int limit = std::max(count * h - step, 0);
    c.m_vScroll->setRange(0, limit);
    c.m_vScroll->setPageStep(step);
    c.m_vScroll->setValue(std::clamp(offset - panY, 0, limit));
  }
  wnd->setProperty("vemoViewSize", size);
  wnd->update();
}

}  // namespace

void CTessarinCtrl::LayoutChildWindows() {
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_statusBar) return;
  const int W = wnd->width(), H = wnd->height();
  if (W == 0) return;
  if (m_bShowToolBar) {
    // The seal row takes the rest of the width. A row never reaches past the window's right
    // edge: what does not fit goes to the row's overflow menu.
    const auto place = [W](QToolBar* bar, int x, int width) {
      bar->setGeometry(x, 0, std::clamp(W - x, 0, width), 64);
    };
    place(m_fileBar, 0, 180);
    place(m_pageBar, 180, 290);
    place(m_viewBar, 470, 225);
    place(m_sealBar, 695, std::max(W - 695, 0));
    for (QToolBar* bar : {m_fileBar, m_pageBar, m_viewBar, m_sealBar}) bar->show();
  }
  const int top = m_bShowToolBar ? 64 : 0;
  // The left bar takes its strip and column below the toolbar rows (the panels part).
  LayoutLeftBar();
  m_hScroll->setGeometry(0, m_bShowStatusBar ? H - 37 : H - 17, std::max(W - 17, 0), 17);
  m_vScrollTop = top;
  m_vScrollBottom = m_bShowStatusBar ? H - 20 : H;
  m_vScroll->setGeometry(W - 17, top, 17, std::max(m_vScrollBottom - top, 0));
  m_statusBar->setGeometry(0, H - 20, W, 20);
  if (auto* pane0 = m_statusBar->findChild<QLabel*>("pane0")) pane0->setFixedWidth(std::max(W - 180, 0));
  m_statusBar->update();
  FollowWindowSize(*this, W, H);
}
