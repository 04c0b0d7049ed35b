// The report on one signature (dialog 32788): the message, its signing time and a button
// that opens the certificate viewer for the same signature.
#pragma once

#include <QDialog>
#include <string>

class CDlgVerify : public QDialog {
 public:
  explicit CDlgVerify(QWidget* parent = nullptr);

  std::string m_msg;
  std::string m_time = "无";
  std::string m_note;
  bool m_bHideTime = true;
  // The signature the certificate button shows: the kernel record and the view point.
  void* m_app = nullptr;
  int m_x = 0, m_y = 0;

  bool OnInitDialog();
  int exec() override;
  // Button 274.
  void OnCertInfo();
};
