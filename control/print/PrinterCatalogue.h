// Printers by name, as the printing commands find them: the system's printers (CUPS, through
// QPrinterInfo), or, where no printing system may be used (tests, unattended hosts), a
// catalogue of named printers that write PDF files.
#pragma once

#include <QPrinter>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vprint {

struct CataloguePrinter {
  std::string name;
  std::string pdfPath;  // where its jobs go
  int quality = 300;    // its print quality: dots per inch, or a level below 1 (no resolution)
  int resolution = 300; // the device's own resolution, 0 when it reports none
};

// Replaces the system's printers by these (the first is the default); an empty list brings
// the system's printers back.
void SetPrinterCatalogue(std::vector<CataloguePrinter> printers);

// The named printer with its own settings, or null when there is none of that name.
std::unique_ptr<QPrinter> OpenPrinter(const std::string& name);
// The default printer, or null when there is none.
std::unique_ptr<QPrinter> OpenDefaultPrinter();
// Dots per inch a page is drawn at when the printer writes a PDF file (Qt's own PDF writer,
// chosen in the print dialog or the only printer where no printing system answers).
inline constexpr int kFileResolution = 300;

// The printer's print quality: its resolution in dots per inch, or below 1 when it reports
// none; a PDF file written by Qt is drawn at kFileResolution at most.
int PrintQuality(const QPrinter& printer);
// The device's resolution in dots per inch, 0 when it reports none.
int PrinterResolution(const QPrinter& printer);

// The print dialog: may change the printer and the page range (1-based, inclusive); true
// when the user accepted. The default shows QPrintDialog; tests install an answerer.
using PrintDialogHook = std::function<bool(QPrinter& printer, int pageCount, int& from, int& to)>;
PrintDialogHook SetPrintDialogHook(PrintDialogHook hook);
bool RunPrintDialog(QPrinter& printer, int pageCount, int& from, int& to);

}  // namespace vprint
