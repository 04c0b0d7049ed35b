// The summary of a document check (dialog 296): one line of result and, in the rectangle of
// the placeholder 234, the signature list of the control; 关闭 (2) and Escape close it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class CTessarinCtrl;
class CSignListPage;
class IPanelOwner;

class CVerifyDetailDlg : public QDialog {
 public:
  explicit CVerifyDetailDlg(QWidget* parent = nullptr);
  ~CVerifyDetailDlg() override;

  std::string m_summary;
  CTessarinCtrl* m_ctrl = nullptr;
  // The signature-list page's rectangle in the dialog (the placeholder's).
  QRect PageRect() const;

  bool OnInitDialog();
  int exec() override;
  // The signature-list page (null before OnInitDialog); it lives as long as the dialog.
  CSignListPage* Page() const { return m_page; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<IPanelOwner> m_pageOwner;
  CSignListPage* m_page = nullptr;
};
