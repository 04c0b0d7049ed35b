// The box that asks for the address of a document to open: "url地址：" and "确定".
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class COpenUrlDlg final : public QDialog {
 public:
  explicit COpenUrlDlg(QWidget* parent = nullptr);
  // The address typed, UTF-8; set when the dialog ends with OK.
  std::string m_url;
  QLineEdit* m_edit;

 private:
  void OnOk();
};
