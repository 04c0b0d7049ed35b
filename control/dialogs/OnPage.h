// The go-to-page box: "跳到" [page] "页" and "确定"; optionally placed under an anchor rectangle.
#pragma once

#include <QDialog>
#include <QRect>

class QLineEdit;

class OnPage final : public QDialog {
 public:
  // anchor: left, top, width, height in screen pixels; a null rectangle for none.
  explicit OnPage(QWidget* parent = nullptr, const QRect& anchor = QRect());

  // The page typed, read when the dialog ended with OK.
  unsigned m_page = 0;
  QLineEdit* m_edit;

  // The leading decimal digits after optional blanks; 0 without digits (too large: the largest).
  static unsigned ParsePage(const QString& text);

 private:
  void OnOk();
  QRect m_anchor;

 protected:
  void showEvent(QShowEvent* event) override;
};
