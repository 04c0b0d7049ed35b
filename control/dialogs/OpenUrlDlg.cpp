/*
 * Asks for one line of text and copies it to m_url just before accepting, so a cancelled dialog
 * leaves m_url alone; the text is neither trimmed nor checked, and an empty one is accepted.
 */
#include "dialogs/OpenUrlDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

COpenUrlDlg::COpenUrlDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("263");
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("url地址："), this));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("222");
  m_edit->setMinimumWidth(320);
  layout->addWidget(m_edit, 1);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &COpenUrlDlg::OnOk);
}

void COpenUrlDlg::OnOk() {
  m_url = m_edit->text().toStdString();
  accept();
}
