// The batch seal dialog (template 264, "批量签章"): the page range of a batch seal. The sign
// page, the coordinates and the drag check box stay hidden and outside the shrunk window, so
// a user enters only the first and the last page.
#pragma once

#include <QDialog>

class QLineEdit;
class QCheckBox;
class QPushButton;

class CBatchSealDlg final : public QDialog {
 public:
  explicit CBatchSealDlg(QWidget* parent = nullptr);

  // Shows the dialog with the fields below and reads them back after OK; IDOK or IDCANCEL.
  int DoModal();

  int m_startPage = 0;  // edit 229
  int m_endPage = 0;    // edit 224
  int m_signPage = 0;   // edit 223, hidden
  float m_x = 0;        // edit 226, hidden
  float m_y = 0;        // edit 227, hidden
  int m_bDrag = 0;      // check box 225, hidden

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnOK();
  void LayOutButtons();

  QLineEdit *m_start, *m_end, *m_sign, *m_xEdit, *m_yEdit;
  QCheckBox* m_drag;
  QPushButton *m_ok, *m_cancel;
  bool m_laidOut = false;
};
