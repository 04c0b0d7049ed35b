/*
 * Shows the result for one signature in a fixed modal dialog, whose controls are looked up by the
 * template id stored as object name. The caller sets the texts and the signature's position before
 * exec(), which fills the labels and then runs the modal loop. The certificate button opens its
 * viewer over this dialog without closing it.
 */
#include "report/DlgVerify.h"

#include <QLabel>
#include <QPushButton>

#include "report/DialogLayout.h"
#include "orbisk/orbisk.h"
#include "report/VerifyReport.h"

CDlgVerify::CDlgVerify(QWidget* parent) : QDialog(parent) {
  setObjectName("32788");
  setWindowTitle(QString::fromUtf8("签章验证状态"));
  setFixedSize(report::DluRect(0, 0, 206, 85).size());
  auto* ok = report::AddButton(this, 1, "确定", 136, 64, 50, 14, true);
  auto* cert = report::AddButton(this, 274, "证书信息", 18, 64, 50, 14);
  report::AddStatic(this, 208, "Msg", 20, 14, 162, 8);
  report::AddStatic(this, 210, "Time", 67, 34, 131, 8);
  report::AddStatic(this, 211, "签章时间：", 21, 34, 40, 8);
  report::AddStatic(this, 275, "", 21, 51, 162, 8);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cert, &QPushButton::clicked, this, [this] { OnCertInfo(); });
}

bool CDlgVerify::OnInitDialog() {
  findChild<QLabel*>("208")->setText(QString::fromStdString(m_msg));
  // The flag covers more than the time: it also removes the note and the certificate button,
  // leaving the message and 确定. m_note is not read in that case.
  if (m_bHideTime) {
    for (const char* id : {"210", "211", "275"}) findChild<QLabel*>(id)->hide();
    findChild<QPushButton*>("274")->hide();
  } else {
    findChild<QLabel*>("210")->setText(QString::fromStdString(m_time));
    findChild<QLabel*>("275")->setText(QString::fromStdString(m_note));
  }
  return true;
}

int CDlgVerify::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgVerify::OnCertInfo() { report::ShowSignerCertificate(m_app, m_x, m_y, this); }
