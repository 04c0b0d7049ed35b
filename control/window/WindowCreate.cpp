// Window creation and destruction, the message router, the control's message box and the
// layout of the child windows.
#include <QAction>
#include <QHBoxLayout>
#include <QStyle>
#include <QWidgetAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QLayout>
#include <algorithm>
#include <array>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "qthost/qthost.h"
#include "win32/win32.h"
#include "window/CommandTable.h"
#include "window/FlatScrollBarStyle.h"
#include "orbisk/orbisk.h"
#include "gdi/gdi.h"
#include "methods/ToolbarRows.h"
#include "window/TessarinWnd.h"
#include "window/ToolbarPictures.h"
#include "window/WindowMessages.h"

using namespace tmsg;

namespace {

// The go-to-page box's command.
constexpr int kGoToPageId = 32791;

// One toolbar row of the table, its buttons 43 x 64 with 36 x 36 pictures and one text line.
// A row narrower than its buttons keeps the rest in its overflow menu (the row's extension
// button), so every command stays reachable at any width.
// The width of a row's overflow button. The style's own (12 pixels of a 64-pixel row) drew a
// lone "»" that read as part of the button beside it.
constexpr int kOverflowWidth = 26;

// The rows' style: the desktop's, with a wider overflow button.
class RowStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ToolBarExtensionExtent) return kOverflowWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

QToolBar* MakeRow(QWidget* parent, const char* name, const ToolbarRow& row, QColor tile, CTessarinCtrl* ctrl) {
  auto* bar = new QToolBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  // The row's overflow button is a button of its own: as wide as a pointer needs and drawn with
  // its edge (raised, not flat), so that it does not read as part of its neighbour.
  auto* style = new RowStyle;
  style->setParent(bar);
  bar->setStyle(style);
  if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) more->setAutoRaise(false);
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

// A row too narrow for its first button and its overflow button (a toolbar always shows its
// first button, whole or not) stands in as one button whose menu holds the row's commands. It
// carries the glyph of the rows' own overflow buttons and, under it, the row's name, so two
// folded rows side by side are told apart; its tip lists the commands in its menu.
void MakeFoldedRow(QWidget* parent, QToolBar* row, const char* name) {
  auto* folded = new QToolButton(parent);
  folded->setObjectName(QStringLiteral("folded-") + row->objectName());
  folded->setFont(row->font());
  folded->setIcon(row->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, row));
  folded->setIconSize(QSize(16, 16));
  folded->setText(QString::fromUtf8(name));
  folded->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  QStringList commands;
  for (QAction* a : row->actions())
    if (!a->text().isEmpty()) commands << a->text();
  folded->setToolTip(commands.join(QString::fromUtf8("、")));
  folded->setAutoRaise(true);
  folded->setAutoFillBackground(true);
  folded->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(folded);
  menu->addActions(row->actions());
  folded->setMenu(menu);
  folded->hide();
  // Grey when every command of its menu is (without a document: the page and view rows), as a
  // menu's item greys with its commands.
  const auto follow = [folded, menu] {
    bool any = false;
    for (QAction* a : menu->actions()) any = any || (a->isVisible() && a->isEnabled());
    folded->setEnabled(any);
  };
  for (QAction* a : row->actions()) QObject::connect(a, &QAction::changed, folded, follow);
  follow();
}

// The page box where the page row has no room for it. In an overflow menu (the row's own or the
// folded row's) it is a box with the count, where Enter goes to the typed page; in the row, a
// button that opens the go-to-page box.
class PageBoxAction : public QWidgetAction {
 public:
  PageBoxAction(QObject* parent, CTessarinCtrl* ctrl) : QWidgetAction(parent), ctrl_(ctrl) {}

 protected:
  QWidget* createWidget(QWidget* parent) override {
    auto* menu = qobject_cast<QMenu*>(parent);
    if (!menu) return nullptr;
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(5);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QStringLiteral("menuPageEdit"));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFixedSize(45, 23);
    auto* count = new QLabel(box);
    count->setObjectName(QStringLiteral("menuPageCount"));
    layout->addWidget(new QLabel(QString::fromUtf8("页码"), box));
    layout->addWidget(edit);
    layout->addWidget(count);
    layout->addStretch(1);
    CTessarinCtrl* ctrl = ctrl_;
    const auto fill = [ctrl, edit, count] {
      edit->setText(QString::number(ctrl->m_bOpen ? ctrl->m_curPage : 0));
      count->setText(QStringLiteral("/ %1").arg(ctrl->m_bOpen ? ctrl->m_pageCount : 0));
      edit->setEnabled(ctrl->m_bOpen != 0);
      edit->selectAll();
    };
    fill();
    QObject::connect(menu, &QMenu::aboutToShow, edit, fill);
    // The box takes the keyboard as the menu opens, so the page number is typed at once: the
    // menu makes its action the current one, which gives its widget the focus.
    QObject::connect(menu, &QMenu::aboutToShow, edit, [this, menu, edit] {
      QTimer::singleShot(0, edit, [this, menu, edit] {
        if (!menu->isVisible() || !edit->isEnabled()) return;
        menu->setActiveAction(this);
        edit->setFocus(Qt::PopupFocusReason);
        edit->selectAll();
      });
    });
    QObject::connect(edit, &QLineEdit::returnPressed, menu, [ctrl, edit, menu] {
      if (ctrl->GoToTypedPage(edit->text())) menu->close();
    });
    return box;
  }

 private:
  CTessarinCtrl* ctrl_;
};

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
  {
    auto* pageBox = new PageBoxAction(m_pageBar, this);
    pageBox->setText(QString::fromUtf8("页码"));
    pageBox->setToolTip(QString::fromUtf8("页码"));
    pageBox->setIcon(ToolbarButtonIcon(kGoToPageId, "go-jump", QString::fromUtf8("页码"), QColor(0x4A, 0x8A, 0x4A)));
    pageBox->setVisible(false);
    QObject::connect(pageBox, &QAction::triggered, m_pageBar, [this] { RouteCommand(kGoToPageId); });
    m_pageBar->addAction(pageBox);
    m_pageBoxAction = pageBox;
    if (QWidget* w = m_pageBar->widgetForAction(pageBox)) w->setFixedSize(43, 64);
  }
  const char* rowNames[4] = {"文件", "翻页", "视图", "签章"};
  QToolBar* rows[4] = {m_fileBar, m_pageBar, m_viewBar, m_sealBar};
  for (int i = 0; i < 4; ++i) MakeFoldedRow(wnd, rows[i], rowNames[i]);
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
  // The bars draw every pixel of their own (flat parts, see FlatScrollBarStyle): no ground under them.
  auto* flat = new FlatScrollBarStyle;
  flat->setParent(wnd);
  for (QScrollBar* bar : {m_hScroll, m_vScroll}) {
    bar->setStyle(flat);
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
  }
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
  UpdateCommandStates();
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
  m_pageBoxAction = nullptr;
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

// What a row needs to show all its buttons (the page row: its box and count label too).
constexpr int kRowWidths[4] = {180, 290, 225, 301};
// The narrowest a row gets: room for its overflow button, so its commands stay reachable.
constexpr int kRowMinimum = 28;
// The narrowest row that shows its first button (43 pixels) and its overflow button; a narrower
// one folds into one button with the row's commands in its menu.
constexpr int kRowUnfolded = 43 + kOverflowWidth;
// Which row gets the width first when the window is narrower than the rows: sealing, the
// control's purpose, overflows last; then the file row, the page row, the view row.
constexpr int kRowPriority[4] = {3, 0, 1, 2};

// The rows' widths for a window W wide, left to right: the table's places while everything
// fits (the seal row to the right edge), else each row its minimum and the rest by priority.
std::array<int, 4> RowWidths(int W) {
  std::array<int, 4> width{};
  if (W >= 695 + kRowWidths[3]) return {180, 290, 225, W - 695};
  int rest = W - 4 * kRowMinimum;
  for (int& w : width) w = kRowMinimum;
  for (int row : kRowPriority) {
    const int more = std::clamp(kRowWidths[row] - kRowMinimum, 0, std::max(rest, 0));
    width[static_cast<std::size_t>(row)] += more;
    rest -= more;
  }
  // Whatever is left (a window only a little narrower than the rows) goes to the seal row.
  width[3] += std::max(rest, 0);
  return width;
}

}  // namespace

int CTessarinCtrl::relayout_view() {
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_bOpen || !m_app || !m_vScroll || !m_hScroll) return 0;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  WIN_ShowPage(m_app);
  store_page_rect();
  pdf_init_scroll();
  SyncScrollToView();
  // A view larger than the watermark picture covers gets a new picture before it is shown.
  if (m_waterMark.IsShowWaterMark && m_hWaterMarkDC && !WaterMarkCovers(m_kernelWinSize))
    DrawWaterMarkWithCertInfo();
  m_viewGeometry = PageViewRect(m_app);
  wnd->update();
  return 0;
}

void CTessarinCtrl::RestoreViewRotation() {
  if (!m_app) return;
  switch (m_viewRotation) {
    case 90: WIN_RotateAdd(m_app); break;
    case 180: WIN_RotateAdd(m_app); WIN_RotateAdd(m_app); break;
    case 270: WIN_RotateMinus(m_app); break;
    default: break;
  }
}

void CTessarinCtrl::LayoutChildWindows() {
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_statusBar) return;
  const int W = wnd->width(), H = wnd->height();
  if (W == 0) return;
  if (m_bShowToolBar) {
    // No row reaches past the window's right edge: what a row cannot show goes to its overflow
    // menu (the row's extension button).
    const std::array<int, 4> widths = RowWidths(W);
    QToolBar* rows[4] = {m_fileBar, m_pageBar, m_viewBar, m_sealBar};
    int x = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      auto* folded = wnd->findChild<QToolButton*>(QStringLiteral("folded-") + rows[i]->objectName());
      const bool fold = folded && widths[i] < kRowUnfolded;
      if (fold) folded->setGeometry(x, 0, widths[i], 64);
      rows[i]->setGeometry(x, 0, widths[i], 64);
      rows[i]->setVisible(!fold);
      if (folded) folded->setVisible(fold);
      x += widths[i];
    }
    // The page box and its count stand beside the page row's buttons; in a row too narrow for
    // them they would cover its overflow button (the status bar shows the page all the same).
    // Its buttons take 172 pixels, the box stands at 180 to 225, the count from 230.
    // Narrower, the box goes to the row's overflow menu (see PageBoxAction).
    const bool box = widths[1] >= 270;
    m_pageEdit->setVisible(box);
    m_pageLabel->setVisible(box);
    if (m_pageBoxAction) m_pageBoxAction->setVisible(!box);
  } else {
    for (QToolBar* row : {m_fileBar, m_pageBar, m_viewBar, m_sealBar})
      if (auto* folded = wnd->findChild<QToolButton*>(QStringLiteral("folded-") + row->objectName())) folded->hide();
  }
  const int top = m_bShowToolBar ? 64 : 0;
  // The left bar takes its strip and column below the toolbar rows (the panels part).
  LayoutLeftBar();
  m_vScrollTop = top;
  m_vScrollBottom = m_bShowStatusBar ? H - 20 : H;
  m_vScroll->setGeometry(W - 17, top, 17, std::max(m_vScrollBottom - top, 0));
  const QRect view = PageViewRect(m_app);
  m_hScroll->setGeometry(view.left(), m_bShowStatusBar ? H - 37 : H - 17, view.width(), 17);
  m_statusBar->setGeometry(0, H - 20, W, 20);
  if (auto* pane0 = m_statusBar->findChild<QLabel*>("pane0")) pane0->setFixedWidth(std::max(W - 180, 0));
  m_statusBar->update();
  // The page follows the view: the kernel's view takes its new size, the page is drawn for it
  // and the scroll bars get their ranges. A pass at the view the kernel already has (a
  // repeated size event) keeps the kernel's view as it is.
  if (view != m_viewGeometry) relayout_view();
}
