// The summary of a document check (dialog 296): one line of result and, in the rectangle of
// the placeholder 234, the signature list of the control.
#pragma once

#include <QDialog>
#include <string>

class CTessarinCtrl;

class CVerifyDetailDlg : public QDialog {
 public:
  explicit CVerifyDetailDlg(QWidget* parent = nullptr);

  std::string m_summary;
  CTessarinCtrl* m_ctrl = nullptr;
  // The signature-list page's rectangle in the dialog (the placeholder's).
  QRect PageRect() const;

  bool OnInitDialog();
  int exec() override;
};
