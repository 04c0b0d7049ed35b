// The control's About box (template 32793): the product with its version and the maker's
// notice and its "确定" button; the button, Enter, Esc and the close box end it.
#pragma once

#include <QDialog>
#include <string>

class CAboutDlg final : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // "Tessarin 4.4.3.9506978": the name and file version the library carries in its version block.
  static std::string ProductLine();
};
