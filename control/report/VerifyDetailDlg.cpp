#include "report/VerifyDetailDlg.h"

#include <QLabel>

#include "report/DialogLayout.h"

CVerifyDetailDlg::CVerifyDetailDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("296");
  setWindowTitle(QString::fromUtf8("签章验证详细信息"));
  setFixedSize(report::DluRect(0, 0, 273, 223).size());
  report::AddStatic(this, 208, "", 21, 19, 241, 8);
  // The placeholder whose rectangle the signature-list page takes.
  auto* placeholder = new QWidget(this);
  placeholder->setObjectName("234");
  placeholder->setGeometry(report::DluRect(13, 37, 246, 169));
}

QRect CVerifyDetailDlg::PageRect() const { return findChild<QWidget*>("234")->geometry(); }

bool CVerifyDetailDlg::OnInitDialog() {
  findChild<QLabel*>("208")->setText(QString::fromStdString(m_summary));
  return true;
}

int CVerifyDetailDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}
