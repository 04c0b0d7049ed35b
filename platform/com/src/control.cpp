// The Qt side of controls: the painting window and the property sheet.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "com/control.h"

namespace vcom {

// An empty callback is allowed; paintEvent then returns early, because calling an empty
// std::function would throw.
ControlWidget::ControlWidget(QWidget* parent, std::function<void(QPainter&, const QRect&)> paint)
    : QWidget(parent), paint_(std::move(paint)) {}

void ControlWidget::paintEvent(QPaintEvent*) {
  if (!paint_) return;
  QPainter painter(this);
  paint_(painter, rect());
}

// Runs the sheet modally, one tab per page in the order given. S_FALSE means there were no pages
// and nothing was shown; S_OK means the sheet was shown, whichever button closed it.
HRESULT ShowPropertySheet(QWidget* parent, const std::string& typeName, const std::vector<PropertyPageDesc>& pages) {
  if (pages.empty()) return S_FALSE;
  QDialog sheet(parent);
  sheet.setObjectName("PropertySheet");
  sheet.setWindowTitle(QString::fromStdString(typeName) + QString::fromUtf8(" 属性"));
  auto* layout = new QVBoxLayout(&sheet);
  auto* tabs = new QTabWidget(&sheet);
  // A page without a create function still gets its tab, filled with a blank widget.
  for (const PropertyPageDesc& page : pages)
    tabs->addTab(page.create ? page.create(tabs) : new QWidget(tabs), QString::fromStdString(page.caption));
  layout->addWidget(tabs);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
  layout->addWidget(buttons);
  sheet.exec();
  return S_OK;
}

std::vector<uint8_t> SaveControlStream(uint32_t version, int width, int height) {
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t v) {
    // Low byte first on every host: 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(version);
  put(static_cast<uint32_t>(width));
  put(static_cast<uint32_t>(height));
  return out;
}

// Reads the 12 bytes SaveControlStream writes and ignores bytes after them. The upper 16 bits of
// the version are the major part: a reader at 0x00010000 takes 0x00010005 but refuses 0x00020000.
// On false, *width and *height are left untouched.
bool LoadControlStream(const std::vector<uint8_t>& stream, uint32_t version, int* width, int* height) {
  if (stream.size() < 12) return false;
  auto get = [&stream](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{stream[at + i]} << (8 * i);
    return v;
  };
  // A stream from a newer major version is not ours to read.
  if ((get(0) >> 16) > (version >> 16)) return false;
  // Sizes were stored as unsigned, so a saved -1 (FF FF FF FF) turns negative again here and is
  // refused.
  const int w = static_cast<int>(get(4)), h = static_cast<int>(get(8));
  if (w < 0 || h < 0) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace vcom
