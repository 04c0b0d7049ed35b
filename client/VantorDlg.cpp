#include "VantorDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "PdfConfig.h"
#include "SetWaterMarkInfoDlg.h"
#include "TessarinIds.h"
#include "WaterMarkParam.h"
#include "win32/win32.h"

namespace vantor {

const MenuEntry kMenu[] = {
    {"文件(&F)", nullptr, "打开", 32771, MenuEntry::AskSave, {{kPdfOpen, -1}, {}}},
    {"文件(&F)", nullptr, "保存", 32772, MenuEntry::None, {{kPdfSave, -1}, {}}, true},
    {"文件(&F)", nullptr, "另存为", 32786, MenuEntry::None, {{kPdfSaveAs, -1}, {}}, true},
    {"文件(&F)", nullptr, "打印", kPrintCommand, MenuEntry::None, {{kPdfPrint, -1}, {}}, true},
    {"文件(&F)", nullptr, "关闭", 32787, MenuEntry::AskSave, {{kPdfClose, -1}, {}}, true},
    {"阅读(&R)", nullptr, "上一页", 32808, MenuEntry::None, {{kPdfPageUp, -1}, {}}, true},
    {"阅读(&R)", nullptr, "下一页", 32809, MenuEntry::None, {{kPdfPageDown, -1}, {}}, true},
    {"阅读(&R)", nullptr, "顺时针旋转", 32810, MenuEntry::None, {{kPdfRotateAdd, -1}, {}}, true},
    {"阅读(&R)", nullptr, "逆时针旋转", 32812, MenuEntry::None, {{kPdfRotateMinus, -1}, {}}, true},
    {"阅读(&R)", nullptr, "放大", 32773, MenuEntry::None, {{kPdfZoomIn, -1}, {}}, true},
    {"阅读(&R)", nullptr, "缩小", 32775, MenuEntry::None, {{kPdfZoomOut, -1}, {}}, true},
    {"阅读(&R)", nullptr, "水印设置", 32790, MenuEntry::WaterMarkDialog, {{}, {}}, true},
    {"视图(&V)", nullptr, "左侧边栏", 32803, MenuEntry::LeftBar, {{}, {}}},
    {"视图(&V)", "复制显示", "打开", 32798, MenuEntry::None, {{kPdfHWBoardCopyShow, 0}, {}}},
    {"视图(&V)", "复制显示", "关闭", 32800, MenuEntry::None, {{kPdfHWBoardCopyShow, 1}, {}}},
    {"签章(&S)", nullptr, "普通签章", 32776, MenuEntry::None, {{kPdfOnSize, -1}, {kPdfSign, -1}}, true},
    {"签章(&S)", nullptr, "多页签章", 32795, MenuEntry::None, {{kPdfBatchSign, -1}, {}}, true},
    {"签章(&S)", nullptr, "骑缝章", 32797, MenuEntry::None, {{kPdfPagingSign, -1}, {}}, true},
    {"签章(&S)", nullptr, "签字意见", 32799, MenuEntry::None, {{kPdfSignContent, -1}, {}}, true},
    {"签章(&S)", "笔迹手写屏", "直接手写签", 32794, MenuEntry::PadSign,
     {{kPdfHandwritingBoardSign, 1}, {kPdfHandwritingBoardSign, 0}}, true},
    {"签章(&S)", "笔迹手写屏", "扩展显示签", 32796, MenuEntry::PadSign, {{kPdfHandwritingBoardSign, 2}, {}}, true},
    {"工具(&T)", nullptr, "配置", 32788, MenuEntry::None, {{kPdfSetUrl, -1}, {}}},
    {"帮助(&H)", nullptr, nullptr, kAboutCommand, MenuEntry::About, {{}, {}}},
};
const size_t kMenuSize = std::size(kMenu);

// The desktop's usual keys for the items that have one.
const std::pair<int, QKeySequence::StandardKey> kShortcuts[] = {
    {32771, QKeySequence::Open},   {32772, QKeySequence::Save},    {kPrintCommand, QKeySequence::Print},
    {32773, QKeySequence::ZoomIn}, {32775, QKeySequence::ZoomOut},
};

// 配置 switches the seal choice to online seals; there is no server address to set or show.
const char* const kSetUrlTip = "没有可配置的服务器地址：在线印章由签章设备提供";

static QString AboutItemText() { return QString::fromUtf8("关于 %1(&A)...").arg(QString::fromUtf8(kCaption)); }

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于 ") + QString::fromUtf8(kCaption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 20);
  layout->setSpacing(16);
  auto* body = new QHBoxLayout;
  body->setSpacing(20);
  auto* icon = new QLabel(this);
  icon->setObjectName("icon");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  body->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  auto* name = new QLabel(QString::fromUtf8("%1，版本 %2").arg(QString::fromUtf8(kCaption), kVersion), this);
  name->setObjectName("product");
  texts->addWidget(name);
  auto* copyright = new QLabel(QString::fromUtf8("Copyright (C) 2026"), this);
  copyright->setObjectName("copyright");
  texts->addWidget(copyright);
  texts->addStretch();
  body->addLayout(texts, 1);
  layout->addLayout(body);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  row->addWidget(ok);
  layout->addLayout(row);
  setMinimumWidth(380);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CVantorDlg::CVantorDlg(std::optional<std::string> path, QWidget* parent)
    : QDialog(parent), m_menuBar(new QMenuBar(this)), m_timer(new QTimer(this)), m_path(std::move(path)) {
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setMinimumSize(795, 480);
  setAcceptDrops(true);
  resize(1173, 687);

  std::map<std::string, QMenu*> menus;
  for (const MenuEntry& e : kMenu) {
    QMenu*& top = menus[e.popup];
    if (!top) top = m_menuBar->addMenu(QString::fromUtf8(e.popup));
    QMenu* into = top;
    if (e.sub) {
      QMenu*& sub = menus[std::string(e.popup) + "/" + e.sub];
      if (!sub) sub = top->addMenu(QString::fromUtf8(e.sub));
      into = sub;
    }
    if (e.pre == MenuEntry::About) into->addSeparator();
    QAction* a = into->addAction(e.text ? QString::fromUtf8(e.text) : AboutItemText());
    a->setObjectName(QString::number(e.id));
    for (const auto& [id, key] : kShortcuts)
      if (id == e.id) a->setShortcut(key);
    if (e.calls[0][0] == kPdfSetUrl) {
      a->setEnabled(false);
      a->setToolTip(QString::fromUtf8(kSetUrlTip));
      into->setToolTipsVisible(true);
    }
    const int id = e.id;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
  // A menu opened just after a document opened or closed shows what the control has now, not
  // what the title's timer saw last.
  for (QAction* top : m_menuBar->actions())
    connect(top->menu(), &QMenu::aboutToShow, this,
            [this] { UpdateCommandStates(m_ctrl.Window() && m_ctrl.CallLong(kPdfGetPageCount) > 0); });
  UpdateCommandStates(false);
  connect(m_timer, &QTimer::timeout, this, &CVantorDlg::OnTimer);
  const char* quit = std::getenv("VANTOR_QUIT_AFTER_FIRST_PAINT");
  m_quitAfterFirstPaint = quit && *quit && std::strcmp(quit, "0") != 0;
}

CVantorDlg::~CVantorDlg() { qApp->removeEventFilter(this); }

bool CVantorDlg::Init() {
  if (vcom::FAILED(m_ctrl.Create(this, this))) return false;
  qApp->installEventFilter(this);
  LayoutControl();
  return true;
}

void CVantorDlg::Begin() {
  if (m_path) m_ctrl.CallWithText(kPdfOpenPath, *m_path);
  SendWaterMark(WaterMarkFromConfig().ToJson());
  m_timer->start(100);
}

void CVantorDlg::SendWaterMark(const std::string& json) { m_ctrl.CallWithText(kPdfSetWaterMarkInfo, json); }

bool CVantorDlg::AskSave() {
  if (m_ctrl.CallLong(kGetFileChange) == 0) return true;
  // 取消 (or Escape in the box) takes the user back: a stray Escape must not end the session.
  const int answer = vw::MessageBox("是否保存对当前文档的修改？", "提示", vw::MB_YESNOCANCEL | vw::MB_ICONQUESTION);
  if (answer == vw::IDCANCEL) return false;
  if (answer == vw::IDYES) m_ctrl.CallLong(kPdfSave);
  return true;
}

void CVantorDlg::UpdateCommandStates(bool documentOpen) {
  for (const MenuEntry& e : kMenu) {
    if (!e.needsDocument) continue;
    if (QAction* a = m_menuBar->findChild<QAction*>(QString::number(e.id))) a->setEnabled(documentOpen);
  }
  // A submenu whose items are all grey is grey itself (签章 -> 笔迹手写屏 without a document).
  for (QAction* top : m_menuBar->actions()) {
    if (!top->menu()) continue;
    for (QAction* a : top->menu()->actions()) {
      if (!a->menu()) continue;
      bool any = false;
      for (QAction* item : a->menu()->actions()) any = any || (!item->isSeparator() && item->isEnabled());
      a->setEnabled(any);
    }
  }
}

void CVantorDlg::OnCommand(int id) {
  const MenuEntry* e = nullptr;
  for (const MenuEntry& m : kMenu) {
    if (m.id == id) e = &m;
  }
  if (!e) return;
  // The window's place and state before a pad signing (see MenuEntry::PadSign).
  const QRect shown = geometry(), normal = normalGeometry();
  const Qt::WindowStates state = windowState();
  switch (e->pre) {
    case MenuEntry::AskSave:
      if (!AskSave()) return;
      break;
    case MenuEntry::PadSign:
      break;
    case MenuEntry::WaterMarkDialog: {
      CSetWaterMarkInfoDlg dlg(this);
      if (dlg.exec() == QDialog::Accepted) SendWaterMark(dlg.m_param.ToJson());
      return;
    }
    case MenuEntry::LeftBar:
      m_ctrl.CallLong(kPdfShowLeftBar, {vcom::Variant(int32_t{m_leftBar ? 1 : 0})});
      m_leftBar = !m_leftBar;
      return;
    case MenuEntry::About: {
      CAboutDlg about(this);
      about.exec();
      return;
    }
    case MenuEntry::None:
      break;
  }
  bool failed = false;
  for (const auto& call : e->calls) {
    if (call[0] == 0) break;
    vcom::Variant result =
        call[1] < 0 ? m_ctrl.Invoke(call[0]) : m_ctrl.Invoke(call[0], {vcom::Variant(int32_t{call[1]})});
    int32_t rc = 0;
    failed = failed || (vcom::SUCCEEDED(vcom::ToI4(result, &rc)) && rc != 0);
  }
  // The control makes the window as large as the screen for the pad's mirror before the pad
  // answers. When the road is over - the signature taken (直接手写签: the drawn seal then waits
  // to be placed on the window) or the pad missing - the window comes back to its size and
  // place. Only a free signing on the pad's own screen (扩展显示签) goes on there after the call.
  const bool signingOnThePad = !failed && e->calls[0][1] == 2;
  if (e->pre == MenuEntry::PadSign && !signingOnThePad &&
      (geometry() != shown || windowState() != state || (windowHandle() && windowHandle()->windowStates() != state))) {
    // A size set on a maximised window leaves the widget "normal" while its native window
    // may still be maximised: both are made normal first, so that the state set last is
    // applied by the platform and brings the maximised place back.
    if (QWindow* native = windowHandle()) native->setWindowStates(Qt::WindowNoState);
    setWindowState(Qt::WindowNoState);
    setGeometry(state & (Qt::WindowMaximized | Qt::WindowFullScreen) ? normal : shown);
    setWindowState(state);
  }
}

void CVantorDlg::OnTimer() {
  if (!m_ctrl.Window()) return;
  const QString caption = QString::fromUtf8(kCaption);
  m_pageCount = m_ctrl.CallLong(kPdfGetPageCount);
  UpdateCommandStates(m_pageCount > 0);
  if (m_pageCount <= 0) {
    setWindowTitle(caption);
    return;
  }
  m_pageNum = m_ctrl.CallLong(kPdfGetPageNum);
  // The open document's own path, not the last open dialog's choice (a path opening has none).
  m_fileName = std::filesystem::path(m_ctrl.CallText(kPdfGetFilePath)).filename().string();
  if (m_pageNum == 0) {
    setWindowTitle(caption);
    return;
  }
  setWindowTitle(caption + QString::asprintf("-%s (%d/%d)", m_fileName.c_str(), m_pageNum, m_pageCount));
}

void CVantorDlg::LayoutControl() {
  QWidget* w = m_ctrl.Window();
  const int top = m_menuBar->sizeHint().height();
  m_menuBar->setGeometry(0, 0, width(), top);
  if (!w) return;
  // The client area is what lies below the menu: the control never reaches past it, or its
  // bottom rows (the status bar and the horizontal scroll bar) fall outside the window.
  const QRect client(0, top, width(), height() - top);
  w->setGeometry(QRect(5, top, width() - 15, height() - top) & client);
}

void CVantorDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutControl();
}

bool CVantorDlg::Inside(QObject* o) const {
  auto* w = qobject_cast<QWidget*>(o);
  return w && (w == this || isAncestorOf(w));
}

bool CVantorDlg::InsideControl(QObject* o) const {
  auto* w = qobject_cast<QWidget*>(o);
  QWidget* control = m_ctrl.Window();
  return w && control && (w == control || control->isAncestorOf(w));
}

bool CVantorDlg::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the paint before the control does; the queued close runs after it.
  if (m_quitAfterFirstPaint && event->type() == QEvent::Paint && watched == m_ctrl.Window() &&
      m_ctrl.CallLong(kPdfIsOpen) != 0) {
    m_quitAfterFirstPaint = false;
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  }
  // A control sees its own keys before the window that hosts it (the page box takes its Enter):
  // Enter is swallowed only on its way to the client's own widgets.
  if (event->type() == QEvent::KeyPress && Inside(watched) && !InsideControl(watched)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  if (event->type() == QEvent::Wheel && Inside(watched)) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A wheel event passes the filter once per widget it propagates to; zoom once.
    const bool seen = event == m_lastWheel && wheel->timestamp() == static_cast<quint64>(m_lastWheelTime);
    m_lastWheel = event;
    m_lastWheelTime = static_cast<qint64>(wheel->timestamp());
    if (!seen && (wheel->modifiers() & Qt::ControlModifier) && m_ctrl.CallLong(kPdfIsOpen) != 0)
      m_ctrl.CallLong(wheel->angleDelta().y() > 0 ? kPdfZoomIn : kPdfZoomOut);
  }
  return QDialog::eventFilter(watched, event);
}

// Escape takes the close path, so a changed document is asked about before the window ends.
void CVantorDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CVantorDlg::closeEvent(QCloseEvent* event) {
  if (!AskSave()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CVantorDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CVantorDlg::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  OpenDropped(urls.first().toLocalFile().toStdString());
  event->acceptProposedAction();
}

void CVantorDlg::OpenDropped(const std::string& path) {
  // A dropped file replaces the document as an opening does: ask about changes first.
  // The window keeps its place and state (maximised stays maximised), whether the file opens
  // or not.
  if (!AskSave()) return;
  if (m_ctrl.Window()) m_ctrl.CallWithText(kPdfOpenPath, path);
}

}  // namespace vantor
