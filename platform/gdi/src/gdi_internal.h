// Internal structures of the drawing layer, shared by its source files.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace vg {

struct Surface {
  int w = 0, h = 0, bpp = 32, stride = 0;
  std::vector<uint8_t> own;
  uint8_t* px = nullptr;

  void allocate(int width, int height, int bits, uint8_t fill) {
    w = std::max(width, 0);
    h = std::max(height, 0);
    bpp = bits;
    stride = bits == 32 ? w * 4 : w;
    own.assign(static_cast<size_t>(stride) * h, fill);
    px = own.data();
  }
  uint8_t* row(int y) const { return px + static_cast<size_t>(y) * stride; }
};

}  // namespace vg

struct vg::GdiObject {
  enum Kind { Bitmap, Brush, Pen, Font } kind;
  Surface surf;
  COLORREF colour = 0;
  int style = 0;     // pens: PS_SOLID or PS_NULL; brushes: BS_SOLID or BS_NULL
  int width = 1;     // pens
  int height = 12;   // fonts: character height in pixels
  int weight = 400;  // fonts
  bool italic = false;
  std::string face;
  bool stock = false;  // stock objects are never freed
  int selections = 0;
  explicit GdiObject(Kind k) : kind(k) {
    if (k == Bitmap) ++LiveBitmaps();
  }
  ~GdiObject() {
    if (kind == Bitmap) --LiveBitmaps();
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  static std::atomic<int>& LiveBitmaps() {
    static std::atomic<int> n{0};
    return n;
  }
};

struct vg::DeviceContext {
  enum Kind { Screen, Memory, Owned, Printer } kind;
  HBITMAP bitmap = nullptr;                  // selected bitmap
  std::unique_ptr<GdiObject> ownBitmap;      // default or owned surface
  HBRUSH brush = nullptr;
  std::unique_ptr<GdiObject> ownBrush;       // default white brush
  HGDIOBJ pen = nullptr;
  std::unique_ptr<GdiObject> ownPen;         // default black pen, one pixel
  HGDIOBJ font = nullptr;
  std::unique_ptr<GdiObject> ownFont;        // default Helvetica, 12 pixels
  int bkMode = 2;                            // OPAQUE
  int curX = 0, curY = 0;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int stretchMode = 1;
  int dpi = 96;
  // printer
  int pageW = 0, pageH = 0;
  bool inDoc = false, inPage = false;
  std::vector<std::unique_ptr<GdiObject>> pages;
  std::shared_ptr<PrinterOutput> output;  // with an output, pages are handed over, not kept
  int pagesOut = 0;
  explicit DeviceContext(Kind k) : kind(k) {
    ownBrush = std::make_unique<GdiObject>(GdiObject::Brush);
    ownBrush->colour = RGB(255, 255, 255);
    brush = ownBrush.get();
    ownPen = std::make_unique<GdiObject>(GdiObject::Pen);
    pen = ownPen.get();
    ownFont = std::make_unique<GdiObject>(GdiObject::Font);
    ownFont->face = "Helvetica";
    font = ownFont.get();
  }
  Surface* target() const { return bitmap ? &bitmap->surf : nullptr; }
};

