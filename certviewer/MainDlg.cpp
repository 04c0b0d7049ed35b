#include "MainDlg.h"

#include <QPushButton>
#include <QTabWidget>

#include "CertDetailDlg.h"
#include "DialogUnits.h"
#include "cert/CertLog.h"

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("1001"));
  setWindowTitle(QStringLiteral("  证书信息"));
  const QFont font = lumaro::DialogFont();
  setFont(font);
  const lumaro::BaseUnits du(font);
  setFixedSize(du.Rect(0, 0, 451, 381).size());

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(du.Rect(404, 360, 40, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  m_tab = new QTabWidget(this);
  m_tab->setObjectName(QStringLiteral("1004"));
  m_tab->setGeometry(du.Rect(7, 21, 437, 335));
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
