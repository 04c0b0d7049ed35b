/*
 * Joins the drawing layer's printer context to a QPrinter: CreatePrinterContext sizes the surface,
 * and QtPrinterOutput paints each finished surface through one QPainter that stays active from
 * Begin to End.
 */
#include "print/PrinterContext.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

namespace vprint {
namespace {

class QtPrinterOutput : public vg::PrinterOutput {
 public:
  explicit QtPrinterOutput(QPrinter& printer) : printer_(printer) {}
  ~QtPrinterOutput() override {
    if (painter_.isActive()) painter_.end();
  }

  bool Begin(const char* docName) override {
    printer_.setDocName(QString::fromUtf8(docName));
    pages_ = 0;
    return painter_.begin(&printer_);
  }
  bool Page(const uint8_t* pixels, int width, int height, int stride) override {
    if (!painter_.isActive()) return false;
    // Beginning to paint already opens the first page, so three pages need only two newPage calls.
    if (pages_ > 0 && !printer_.newPage()) return false;
    ++pages_;
    // Wraps the caller's pixels without copying, so they must stay valid while drawn.
    const QImage image(pixels, width, height, stride, QImage::Format_RGB32);
    painter_.drawImage(QPoint(0, 0), image);
    return true;
  }
  bool End() override { return painter_.isActive() ? painter_.end() : false; }

 private:
  QPrinter& printer_;
  QPainter painter_;
  int pages_ = 0;
};

}  // namespace

vg::HDC CreatePrinterContext(QPrinter& printer, int dpi) {
  if (dpi < 1) return nullptr;
  printer.setResolution(dpi);
  const QRect area = printer.pageLayout().paintRectPixels(dpi);
  if (area.width() < 1 || area.height() < 1) return nullptr;
  return vg::CreatePrinterDC(area.width(), area.height(), dpi, std::make_shared<QtPrinterOutput>(printer));
}

}  // namespace vprint
