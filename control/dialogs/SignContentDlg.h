// The text of a signing-opinion seal ("请输入签字意见"): at most 20 bytes in the legacy code
// page, that is ten Chinese characters or twenty Latin ones.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class CSignContentDlg final : public QDialog {
 public:
  static constexpr std::size_t kMaxBytes = 20;
  explicit CSignContentDlg(QWidget* parent = nullptr);
  // The opinion typed, UTF-8; set when the dialog ends with OK.
  std::string m_text;
  QLineEdit* m_edit;
  // The message for this text, or an empty text when it is accepted.
  static QString CheckText(const std::string& utf8);

 private:
  void OnOk();
};
