// The drawing layer's printer context over a QPrinter: the kernel draws each page into a
// 32-bit surface of the printable area, which goes to the printer page by page.
#pragma once

#include "gdi/gdi.h"

class QPrinter;

namespace vprint {

// A printer context of the printer's printable area at `dpi` (the printer is set to that
// resolution, so one surface pixel is one printer dot); null when the area is empty. The
// printer must outlive the context.
vg::HDC CreatePrinterContext(QPrinter& printer, int dpi);

}  // namespace vprint
