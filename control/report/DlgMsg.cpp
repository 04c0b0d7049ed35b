/*
 * Builds a fixed modal message box and fills it just before showing it. The constructor gives each
 * control its template id as object name, and OnInitDialog finds the labels again by that id, so
 * both places must use the same ids. Callers set the public members first; exec() copies them into
 * the labels, then enters the modal loop.
 */
#include "report/DlgMsg.h"

#include <QLabel>
#include <QPushButton>

#include "report/DialogLayout.h"

CDlgMsg::CDlgMsg(QWidget* parent) : QDialog(parent) {
  setObjectName("244");
  setWindowTitle(QString::fromUtf8("PDF签章验证"));
  // The client area in pixels: (177 * 6 + 2) / 4 = 266 wide and (74 * 13 + 4) / 8 = 120 high, both
  // rounded down by integer division.
  setFixedSize(report::DluRect(0, 0, 177, 74).size());
  auto* details = report::AddButton(this, 1, "详细", 47, 51, 50, 14, true);
  report::AddStatic(this, 208, "Msg", 18, 15, 152, 11);
  report::AddStatic(this, 210, "Time", 59, 33, 104, 8);
  report::AddStatic(this, 211, "签章时间：", 18, 33, 40, 8);
  auto* close = report::AddButton(this, 2, "关闭", 121, 51, 50, 14);
  connect(details, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

bool CDlgMsg::OnInitDialog() {
  findChild<QLabel*>("208")->setText(QString::fromStdString(m_msg));
  if (m_bHideTime) {
    findChild<QLabel*>("210")->hide();
    findChild<QLabel*>("211")->hide();
  } else {
    findChild<QLabel*>("210")->setText(QString::fromStdString(m_time));
  }
  return true;
}

int CDlgMsg::exec() {
  OnInitDialog();
  return QDialog::exec();
}
