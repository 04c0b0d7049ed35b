#include "report/VerifyDetailDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "core/TessarinCtrl.h"
#include "panels/PanelOwner.h"
#include "panels/SignListPage.h"
#include "report/DialogLayout.h"

namespace {

// The control as the signature-list page reads it: its kernel view, its sign lists and its
// view's scroll bar.
class ControlPanelOwner final : public IPanelOwner {
 public:
  explicit ControlPanelOwner(CTessarinCtrl& ctrl) : ctrl_(ctrl) {}
  void* KernelView() const override { return ctrl_.m_bOpen ? ctrl_.m_app : nullptr; }
  const SignList* Signs() const override { return static_cast<const SignList*>(ctrl_.m_signList); }
  const SignList* EmptySigns() const override { return static_cast<const SignList*>(ctrl_.m_emptySignList); }
  int SignCount() const override { return ctrl_.m_signCount; }
  QWidget* Window() const override { return ctrl_.ControlWindow(); }
  vw::HWND Handle() const override { return static_cast<vw::HWND>(ctrl_.m_hWnd); }
  bool ToolBarShown() const override { return ctrl_.m_bShowToolBar != 0; }
  bool StatusBarShown() const override { return ctrl_.m_bShowStatusBar != 0; }
  int CurrentPanelId() const override { return ctrl_.m_curLeftBarId; }
  void OnLeftBarCommand(int) override {}
  void ScrollViewTo(int position) override {
    if (ctrl_.m_vScroll) ctrl_.m_vScroll->setValue(position);
    if (QWidget* w = ctrl_.ControlWindow()) w->update();
  }

 private:
  CTessarinCtrl& ctrl_;
};

}  // namespace

CVerifyDetailDlg::CVerifyDetailDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("296");
  setWindowTitle(QString::fromUtf8("签章验证详细信息"));
  // A modal window needs a way out that does not depend on a window manager: 关闭 below the
  // list, at the list's right edge (the dialog is made taller by its row).
  setFixedSize(report::DluRect(0, 0, 273, 233).size());
  report::AddStatic(this, 208, "", 21, 19, 241, 8);
  // The placeholder whose rectangle the signature-list page takes.
  auto* placeholder = new QWidget(this);
  placeholder->setObjectName("234");
  placeholder->setGeometry(report::DluRect(13, 37, 246, 169));
  auto* close = report::AddButton(this, 2, "关闭", 209, 212, 50, 14, true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

bool CVerifyDetailDlg::eventFilter(QObject* watched, QEvent* event) {
  // The list page is a dialog of its own: Escape in it would hide the page and leave this
  // window open. It closes the summary instead.
  if (watched == m_page && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    reject();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

CVerifyDetailDlg::~CVerifyDetailDlg() {
  // The page reads its owner until it goes: it goes first.
  delete m_page;
}

QRect CVerifyDetailDlg::PageRect() const { return findChild<QWidget*>("234")->geometry(); }

bool CVerifyDetailDlg::OnInitDialog() {
  if (!m_page && m_ctrl) {
    m_pageOwner = std::make_unique<ControlPanelOwner>(*m_ctrl);
    // The page fills its tree from the control's lists on its first timer tick.
    m_page = new CSignListPage(m_pageOwner.get(), this);
    m_page->setGeometry(PageRect());
    m_page->installEventFilter(this);
    m_page->show();
  }
  findChild<QLabel*>("208")->setText(QString::fromStdString(m_summary));
  return true;
}

int CVerifyDetailDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}
