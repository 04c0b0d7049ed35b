/*
 * Shows the result message of a seal check, with the signing time if wanted, and reports which
 * button closed it. The caller fills the public fields first, since DoModal copies them into the
 * labels just before it runs the dialog.
 */
#include "dialogs/DlgMsg.h"

#include <QLabel>
#include <QPushButton>

#include "win32/win32.h"

CDlgMsg::CDlgMsg(QWidget* parent) : QDialog(parent) {
  setObjectName("244");
  setWindowTitle(QString::fromUtf8("PDF签章验证"));
  setFixedSize(300, 150);

  m_msg = new QLabel(this);
  m_msg->setObjectName("208");
  m_msg->setGeometry(20, 20, 260, 40);
  m_msg->setWordWrap(true);
  m_timeLabel = new QLabel(QString::fromUtf8("签章时间："), this);
  m_timeLabel->setObjectName("211");
  m_timeLabel->setGeometry(20, 66, 70, 20);
  m_time = new QLabel(this);
  m_time->setObjectName("210");
  m_time->setGeometry(90, 66, 190, 20);

  auto* details = new QPushButton(QString::fromUtf8("详细"), this);
  details->setObjectName("1");
  details->setGeometry(60, 105, 80, 28);
  details->setDefault(true);
  // The details button accepts, so DoModal returns IDOK when details are asked for; closing the
  // box any other way gives IDCANCEL.
  connect(details, &QPushButton::clicked, this, &QDialog::accept);
  auto* close = new QPushButton(QString::fromUtf8("关闭"), this);
  close->setObjectName("2");
  close->setGeometry(160, 105, 80, 28);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

int CDlgMsg::DoModal() {
  m_msg->setText(QString::fromStdString(m_strMsg));
  m_time->setText(QString::fromStdString(m_strSignTime));
  // The caption and the time are hidden together, and set on each run so that an earlier choice
  // doesn't linger.
  m_time->setHidden(m_bHideTime);
  m_timeLabel->setHidden(m_bHideTime);
  return exec() == QDialog::Accepted ? vw::IDOK : vw::IDCANCEL;
}
