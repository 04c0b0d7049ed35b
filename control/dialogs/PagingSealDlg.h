// The parameters of a seal across pages ("骑缝签章"): the page range, the first piece's share,
// the vertical position, the margin and the seam type. OK keeps the dialog open with a
// message while a value is out of range.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

class CPagingSealDlg final : public QDialog {
 public:
  explicit CPagingSealDlg(QWidget* parent = nullptr);

  // Set by the caller before exec(), read after OK.
  int m_startPage = 1;
  int m_endPage = 1;
  int m_pageCount = 1;  // not shown: the end page's bound
  int m_firstShare = 50;
  int m_vertPos = 60;
  int m_margin = 0;
  int m_seamType = 0;  // 0 "普通骑缝", 1 "中骑缝"

  // The message for these values, or an empty text when they pass; the checks run in order.
  static QString CheckValues(int start, int end, int pageCount, int share, int vert, int margin);

  QLineEdit *m_startEdit, *m_endEdit, *m_shareEdit, *m_vertEdit, *m_marginEdit;
  QRadioButton *m_normal, *m_middle;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ValuesToControls();
  void ControlsToValues();
  void OnSeamType();
  void OnOk();
};
