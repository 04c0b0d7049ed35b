#include "MainDlg.h"

#include <algorithm>

#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CertDetailDlg.h"
#include "DialogUnits.h"
#include "cert/CertLog.h"

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("1001"));
  setWindowTitle(QStringLiteral("  证书信息"));
  const QFont font = lumaro::DialogFont();
  setFont(font);
  const lumaro::BaseUnits du(font);
  m_full = du.Rect(0, 0, 451, 381).size();
  setFixedSize(m_full);

  // The template's layout in dialog units, in a body that scrolls when the screen has less room
  // than it needs (it is 666 pixels high with the dialog font: more than an 800x600 desktop).
  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_body = new QWidget;
  m_body->setFixedSize(m_full);
  m_scroll->setWidget(m_body);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_scroll);

  m_ok = new QPushButton(QStringLiteral("确定"), m_body);
  m_ok->setObjectName(QStringLiteral("1"));
  m_ok->setGeometry(du.Rect(404, 360, 40, 14));
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

  m_tab = new QTabWidget(m_body);
  m_tab->setObjectName(QStringLiteral("1004"));
  m_tab->setGeometry(du.Rect(7, 21, 437, 335));
}

void CMainDlg::setVisible(bool visible) {
  if (visible && !isVisible()) FitScreen();
  QDialog::setVisible(visible);
}

void CMainDlg::FitScreen() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* on = owner ? owner->screen() : screen();
  if (!on) return;
  // The frame the desktop puts around a window, as it put it around the owner's.
  const QSize frame = owner && owner->isVisible() ? owner->frameGeometry().size() - owner->size() : QSize(0, 0);
  const QRect room = on->availableGeometry();
  const QSize most = room.size() - frame;
  QSize fitted = m_full.boundedTo(most);
  int view = fitted.width();
  // Where the height is short the page scrolls, and its vertical bar takes room across: the dialog
  // widens by the bar as far as the screen allows. The page's empty right margin may go under the
  // bar, the tab and 确定 may not (the bar is wider than that margin: on 800x600 it covered the
  // tab's edge and the end of 确定); a screen narrower than those scrolls the page across as well.
  if (m_full.height() > most.height()) {
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    fitted.setWidth(std::min(m_full.width() + bar, most.width()));
    view = fitted.width() - bar;
  }
  const int content = std::max(m_tab->geometry().right(), m_ok->geometry().right()) + 1;
  m_body->setFixedWidth(std::clamp(view, content, m_full.width()));
  setFixedSize(fitted);
  m_scroll->setHorizontalScrollBarPolicy(m_body->width() > view ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  adjustPosition(owner);
  // Centred on a window that reaches past its screen, the dialog is kept on that screen.
  QRect placed(pos(), size() + frame);
  placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
  placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
  move(placed.topLeft());
  setAttribute(Qt::WA_Moved);
}

void CMainDlg::SetInputs(const unsigned char* cert, int certLen, const char* evidence, int evidenceLen) {
  m_cert = cert;
  m_certLen = certLen;
  m_evidence = evidence;
  m_evidenceLen = evidenceLen;
}

void CMainDlg::Initialise() {
  CERT_INFO(" 初始化tab ctrl ");
  m_page = new CCertDetailDlg();
  m_tab->addTab(m_page, QStringLiteral("详细信息"));
  m_pageOpen = true;
  // A negative count, or evidence without a pointer, counts as absent.
  if (m_cert && m_certLen > 0) {
    CERT_INFO("view cert has cert data");
    m_loadResult = m_page->LoadCert(m_cert, m_certLen, m_evidence, m_evidence ? m_evidenceLen : 0);
  } else {
    CERT_WARN("view cert has no cert data");
  }
}

void CMainDlg::done(int result) {
  if (m_page && m_pageOpen) {
    m_page->OnClose();
    m_pageOpen = false;
  }
  QDialog::done(result);
}
