// The verification message dialog (template 244, "PDF签章验证"): one message line, a signing
// time line that callers usually hide, "详细" (IDOK) to open the details and "关闭" (IDCANCEL).
#pragma once

#include <QDialog>
#include <string>

class QLabel;

class CDlgMsg final : public QDialog {
 public:
  explicit CDlgMsg(QWidget* parent = nullptr);

  // Shows the dialog modally with the fields below; IDOK ("详细") or IDCANCEL ("关闭", Esc,
  // the close box).
  int DoModal();

  std::string m_strMsg;             // control 208
  std::string m_strSignTime = "无";  // control 210
  bool m_bHideTime = true;          // hides 210 and its label 211

 private:
  QLabel* m_msg;
  QLabel* m_timeLabel;
  QLabel* m_time;
};
