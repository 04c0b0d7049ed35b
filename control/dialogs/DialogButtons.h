// The "确定" / "取消" row at the foot of the control's parameter dialogs.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

// Right-aligned "确定" (object "1", the default button) and "取消" (object "2", which rejects
// the dialog). The caller connects "确定" to its own check.
inline QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  ok = new QPushButton(QString::fromUtf8("确定"), dialog);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), dialog);
  cancel->setObjectName("2");
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return row;
}
