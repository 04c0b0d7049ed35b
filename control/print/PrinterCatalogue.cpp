/*
 * Opens printers by name or by default, reports their dots per inch and runs the print dialog. A
 * non-empty catalogue replaces the system's printers completely; otherwise QPrinterInfo answers.
 * Printers made from the catalogue record their quality and resolution in a map keyed by object
 * address, which PrintQuality and PrinterResolution consult before asking Qt. One mutex guards
 * both the list and the map.
 */
#include "print/PrinterCatalogue.h"

#include <QPrintDialog>
#include <QPrinterInfo>

#include <algorithm>
#include <map>
#include <mutex>

namespace vprint {
namespace {

struct Catalogue {
  std::mutex lock;
  std::vector<CataloguePrinter> printers;
  // Qualities of the printers made from the catalogue, by printer object.
  std::map<const QPrinter*, std::pair<int, int>> qualities;  // quality, resolution
};

Catalogue& TheCatalogue() {
  static Catalogue c;
  return c;
}

// A QPrinter that forgets its catalogue quality when it goes.
struct CatalogueQPrinter : QPrinter {
  explicit CatalogueQPrinter(const CataloguePrinter& p) : QPrinter(QPrinter::HighResolution) {
    setOutputFormat(QPrinter::PdfFormat);
    setOutputFileName(QString::fromStdString(p.pdfPath));
    // A file has no unprintable edge.
    setFullPage(true);
    // Quality -1 with resolution 600 sets 600; when neither is positive, Qt's own high resolution
    // stays.
    if (p.quality > 0) setResolution(p.quality);
    else if (p.resolution > 0) setResolution(p.resolution);
    setDocName(QString::fromStdString(p.name));
    std::lock_guard<std::mutex> g(TheCatalogue().lock);
    TheCatalogue().qualities[this] = {p.quality, p.resolution};
  }
  ~CatalogueQPrinter() override {
    std::lock_guard<std::mutex> g(TheCatalogue().lock);
    // Without this, a later printer at the same address would be answered with this one's values.
    TheCatalogue().qualities.erase(this);
  }
};

PrintDialogHook& Hook() {
  static PrintDialogHook hook;
  return hook;
}

bool ShowQPrintDialog(QPrinter& printer, int pageCount, int& from, int& to) {
  QPrintDialog dialog(&printer);
  dialog.setMinMax(1, pageCount);
  dialog.setFromTo(1, pageCount);
  printer.setCopyCount(1);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Any choice other than a page range with a real first page prints the whole document. On
  // cancel, from and to are left untouched.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    from = printer.fromPage();
    to = printer.toPage();
  } else {
    from = 1;
    to = pageCount;
  }
  return true;
}

}  // namespace

void SetPrinterCatalogue(std::vector<CataloguePrinter> printers) {
  std::lock_guard<std::mutex> g(TheCatalogue().lock);
  TheCatalogue().printers = std::move(printers);
}

std::unique_ptr<QPrinter> OpenPrinter(const std::string& name) {
  {
    std::unique_lock<std::mutex> g(TheCatalogue().lock);
    if (!TheCatalogue().printers.empty()) {
      for (const CataloguePrinter& p : TheCatalogue().printers)
        if (p.name == name) {
          CataloguePrinter copy = p;
          // The printer's constructor takes the same non-recursive mutex, so holding it here would
          // deadlock. The copy is needed because the list may be replaced once the lock is gone.
          g.unlock();
          return std::make_unique<CatalogueQPrinter>(copy);
        }
      // An unknown name does not fall back to the system's printers while a catalogue is set.
      return nullptr;
    }
  }
  const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
  if (info.isNull()) return nullptr;
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

std::unique_ptr<QPrinter> OpenDefaultPrinter() {
  {
    std::unique_lock<std::mutex> g(TheCatalogue().lock);
    if (!TheCatalogue().printers.empty()) {
      CataloguePrinter copy = TheCatalogue().printers.front();
      g.unlock();
      return std::make_unique<CatalogueQPrinter>(copy);
    }
  }
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return nullptr;
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

int PrintQuality(const QPrinter& printer) {
  {
    std::lock_guard<std::mutex> g(TheCatalogue().lock);
    auto it = TheCatalogue().qualities.find(&printer);
    // Returned as recorded, even below 1 or above the file limit: a catalogue quality of 600 stays
    // 600, although that printer also writes PDF.
    if (it != TheCatalogue().qualities.end()) return it->second.first;
  }
  // Qt's PDF writer has no dots of its own: its "high resolution" is 1200 dpi, sixteen times
  // the pixels of a 300 dpi page, for a file that looks no different.
  if (printer.outputFormat() == QPrinter::PdfFormat) return std::min(printer.resolution(), kFileResolution);
  return printer.resolution();
}

int PrinterResolution(const QPrinter& printer) {
  {
    std::lock_guard<std::mutex> g(TheCatalogue().lock);
    auto it = TheCatalogue().qualities.find(&printer);
    if (it != TheCatalogue().qualities.end()) return it->second.second;
  }
  return printer.resolution();
}

PrintDialogHook SetPrintDialogHook(PrintDialogHook hook) {
  PrintDialogHook previous = std::move(Hook());
  Hook() = std::move(hook);
  // The caller can pass this back to restore the earlier hook; an empty one brings QPrintDialog
  // back.
  return previous;
}

bool RunPrintDialog(QPrinter& printer, int pageCount, int& from, int& to) {
  if (Hook()) return Hook()(printer, pageCount, from, to);
  return ShowQPrintDialog(printer, pageCount, from, to);
}

}  // namespace vprint
