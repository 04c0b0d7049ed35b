// The short verification message with its "详细" button (dialog 244): what the document check
// and the check before sealing show.
#pragma once

#include <QDialog>
#include <string>

class CDlgMsg : public QDialog {
 public:
  explicit CDlgMsg(QWidget* parent = nullptr);

  std::string m_msg;
  std::string m_time = "无";
  bool m_bHideTime = true;

  // Fills the texts from the members; exec() runs it. "详细" ends with Accepted (IDOK).
  bool OnInitDialog();
  int exec() override;
};
