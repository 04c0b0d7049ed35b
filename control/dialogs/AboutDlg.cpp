/*
 * Shows the About box, whose product line is read at run time from the version block linked into
 * the library. The constructor calls ProductLine, which looks up the product name and the file
 * version by walking the block's entries.
 */
#include "dialogs/AboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

extern "C" const char g_tessarinVersionBlock[];

namespace {

// The value of one "name=value" entry of the version block.
std::string VersionEntry(const char* name) {
  // Steps over the magic and its NUL to the first entry. The walk then goes string by string and
  // stops at the empty string that ends the block.
  const char* p = g_tessarinVersionBlock + std::strlen(g_tessarinVersionBlock) + 1;
  for (; *p; p += std::strlen(p) + 1) {
    const char* eq = std::strchr(p, '=');
    // The name must match in full up to the first '='; a name that is not found gives an empty
    // string.
    if (eq && std::string(p, eq) == name) return eq + 1;
  }
  return {};
}

}  // namespace

std::string CAboutDlg::ProductLine() {
  std::string version = VersionEntry("\\StringFileInfo\\080404b0\\FileVersion");
  // A version stored as "4,4,3,9506978" is shown as "4.4.3.9506978".
  for (char& c : version)
    if (c == ',') c = '.';
  return VersionEntry("\\StringFileInfo\\080404b0\\ProductName") + " " + version;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("32793");
  setWindowTitle(QString::fromUtf8("关于"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 28, 32, 28);
  layout->setSpacing(12);
  auto* product = new QLabel(QString::fromUtf8(("Vemo 电子签章控件 " + ProductLine()).c_str()), this);
  product->setObjectName("product");
  auto* maker = new QLabel(QString::fromUtf8("Vemo 版权所有，保留所有权利。"), this);
  maker->setObjectName("maker");
  layout->addWidget(product);
  layout->addWidget(maker);
  // "确定" (IDOK), the default button: Enter and a click end the box, as Esc and the close box do.
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  row->addWidget(ok);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
