// Memory-surface device contexts: bitmaps, brushes, raster operations, printing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gdi_internal.h"

namespace vg {

namespace {

// Bit i of code is the result for one combination of inputs: 4 stands for p, 2 for s and 1 for d.
// Each set bit adds the bit positions where the inputs have that combination. Code 0x88 sets bits
// 3 and 7, where s and d are both 1 and p is either, which gives s & d.
uint8_t ropByte(uint8_t code, uint8_t p, uint8_t s, uint8_t d) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (code & (1u << i)) {
      r |= static_cast<uint8_t>(((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d));
    }
  }
  return r;
}

// Shortcuts for common codes; each must give what ropByte would give, and the default keeps the
// remaining codes working.
inline uint8_t applyRop(uint8_t code, uint8_t p, uint8_t s, uint8_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return static_cast<uint8_t>(~s);
    case 0x55: return static_cast<uint8_t>(~d);
    case 0x00: return 0;
    case 0xFF: return 0xFF;
    case 0xF0: return p;
    default: return ropByte(code, p, s, d);
  }
}

// Compares the results for s = 1, shifted down by two, with those for s = 0; if they are equal the
// source has no effect. 0xCC gives 0x33 against 0x00, so it needs a source; 0x55 gives 0x11 on
// both sides, so it does not.
bool usesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }

// A source pixel read as BGR bytes for a 32-bit destination, or as 0x00/0xFF for a mono one.
struct Pixel {
  uint8_t b, g, r;
};

// The caller must keep x and y inside the source. For a mono source the two colours come from the
// destination context, not from the source's own.
Pixel readColour(const DeviceContext* src, const DeviceContext* dst, int x, int y) {
  const Surface& s = *src->target();
  if (s.bpp == 32) {
    const uint8_t* p = s.row(y) + x * 4;
    return {p[0], p[1], p[2]};
  }
  COLORREF c = s.row(y)[x] ? dst->bk : dst->text;
  return {static_cast<uint8_t>(GetBValue(c)), static_cast<uint8_t>(GetGValue(c)), static_cast<uint8_t>(GetRValue(c))};
}

// Here the source context's background colour decides, and only an exact match gives 1; alpha
// takes no part in the comparison.
uint8_t readMono(const DeviceContext* src, int x, int y) {
  const Surface& s = *src->target();
  if (s.bpp == 1) return s.row(y)[x] ? 0xFF : 0x00;
  const uint8_t* p = s.row(y) + x * 4;
  COLORREF c = RGB(p[2], p[1], p[0]);
  return c == src->bk ? 0xFF : 0x00;
}

// Plain colours, unlike source pixels, turn mono by brightness: the sum of the channels must
// exceed 381. RGB(128, 128, 128) sums to 384 and gives 1, while pure red with 255 gives 0.
uint8_t monoOfColour(COLORREF c) {
  return (GetRValue(c) + GetGValue(c) + GetBValue(c)) > 3 * 127 ? 0xFF : 0x00;
}

// Raster operation over a destination rectangle; src may be null when the code ignores it.
bool blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop) {
  // Negative sizes are refused, so a blit cannot mirror.
  if (!dst || w <= 0 || h <= 0) return false;
  Surface* d = dst->target();
  if (!d) return false;
  // The operation is in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC. The low word is not used.
  const uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
  const bool needSrc = usesSource(code);
  // Source and source size are checked only when they matter, so BLACKNESS or DSTINVERT work with
  // a null src.
  if (needSrc) {
    if (!src || !src->target() || sw <= 0 || sh <= 0) return false;
  }
  const Surface* s = needSrc ? src->target() : nullptr;
  // Without a selected brush the pattern is black.
  const COLORREF pc = dst->brush ? dst->brush->colour : RGB(0, 0, 0);
  // Only the loop bounds are clipped. Source positions are still counted from the unclipped x and
  // y, so with x = -5 the first visible column reads sx + 5 and the picture stays aligned.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, d->w), y1 = std::min(y + h, d->h);
  const bool same = !needSrc || (sw == w && sh == h);
  for (int dy = y0; dy < y1; ++dy) {
    int srcY = 0;
    if (needSrc) {
      // Nearest neighbour, rounded down: a source height of 2 stretched to 4 reads rows 0, 0, 1,
      // 1. The product is formed in 64 bits so large sizes do not overflow. Rows outside the
      // source leave the destination unchanged.
      srcY = sy + (same ? dy - y : static_cast<int>(static_cast<int64_t>(dy - y) * sh / h));
      if (srcY < 0 || srcY >= s->h) continue;
    }
    uint8_t* drow = d->row(dy);
    for (int dx = x0; dx < x1; ++dx) {
      int srcX = 0;
      if (needSrc) {
        srcX = sx + (same ? dx - x : static_cast<int>(static_cast<int64_t>(dx - x) * sw / w));
        if (srcX < 0 || srcX >= s->w) continue;
      }
      if (d->bpp == 32) {
        uint8_t* q = drow + dx * 4;
        Pixel sp{0, 0, 0};
        if (needSrc) sp = readColour(src, dst, srcX, srcY);
        q[0] = applyRop(code, static_cast<uint8_t>(GetBValue(pc)), sp.b, q[0]);
        q[1] = applyRop(code, static_cast<uint8_t>(GetGValue(pc)), sp.g, q[1]);
        q[2] = applyRop(code, static_cast<uint8_t>(GetRValue(pc)), sp.r, q[2]);
        // The raster operation covers the colour channels only; a written pixel becomes opaque.
        q[3] = 0xFF;
      } else {
        uint8_t* q = drow + dx;
        uint8_t sv = needSrc ? readMono(src, srcX, srcY) : 0;
        // Mono values widen to 0x00 or 0xFF so the bitwise operations see eight equal bits; one
        // bit of the result then decides the stored 0 or 1.
        uint8_t dv = *q ? 0xFF : 0x00;
        *q = (applyRop(code, monoOfColour(pc), sv, dv) & 0x80) ? 1 : 0;
      }
    }
  }
  // True also when clipping left nothing to draw.
  return true;
}

}  // namespace

// ---------------------------------------------------------------- contexts

HDC GetDC(void*) {
  // Each call makes a new context with its own pixel, so two screen contexts do not see each
  // other's drawing, and ReleaseDC has to free each one.
  auto* dc = new DeviceContext(DeviceContext::Screen);
  dc->ownBitmap = std::make_unique<GdiObject>(GdiObject::Bitmap);
  dc->ownBitmap->surf.allocate(1, 1, 32, 0xFF);
  dc->bitmap = dc->ownBitmap.get();
  return dc;
}

int ReleaseDC(void*, HDC dc) {
  // Contexts of other kinds are refused and stay alive; they go through DeleteDC.
  if (!dc || dc->kind != DeviceContext::Screen) return 0;
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  auto* dc = new DeviceContext(DeviceContext::Memory);
  dc->ownBitmap = std::make_unique<GdiObject>(GdiObject::Bitmap);
  // The starting bitmap is mono, so CreateCompatibleBitmap on a fresh memory context also gives a
  // mono bitmap until a 32-bit one is selected.
  dc->ownBitmap->surf.allocate(1, 1, 1, 1);
  dc->bitmap = dc->ownBitmap.get();
  return dc;
}

bool DeleteDC(HDC dc) {
  if (!dc) return false;
  // Gives back the counts that SelectObject took; without this DeleteObject would go on refusing
  // those objects. The context's own objects are not counted and are skipped.
  if (dc->bitmap && dc->bitmap != dc->ownBitmap.get()) dc->bitmap->selections--;
  if (dc->brush && dc->brush != dc->ownBrush.get()) dc->brush->selections--;
  if (dc->pen && dc->pen != dc->ownPen.get()) dc->pen->selections--;
  if (dc->font && dc->font != dc->ownFont.get()) dc->font->selections--;
  delete dc;
  return true;
}

HDC CreateSurfaceDC(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* dc = new DeviceContext(DeviceContext::Owned);
  dc->ownBitmap = std::make_unique<GdiObject>(GdiObject::Bitmap);
  dc->ownBitmap->surf.allocate(width, height, 32, 0xFF);
  dc->bitmap = dc->ownBitmap.get();
  return dc;
}

HDC CreateDCOverMemory(uint8_t* pixels, int width, int height, int stride) {
  // Rows may be longer than the picture but not shorter than four bytes a pixel.
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return nullptr;
  auto* dc = new DeviceContext(DeviceContext::Owned);
  dc->ownBitmap = std::make_unique<GdiObject>(GdiObject::Bitmap);
  Surface& s = dc->ownBitmap->surf;
  s.w = width;
  s.h = height;
  s.bpp = 32;
  s.stride = stride;
  // The surface points straight at the caller's memory, so drawing shows there at once.
  s.px = pixels;
  dc->bitmap = dc->ownBitmap.get();
  return dc;
}

HDC CreatePrinterDC(int width, int height, int dpi) {
  if (width <= 0 || height <= 0) return nullptr;
  // No bitmap is made yet; StartPage supplies a fresh one for each page.
  auto* dc = new DeviceContext(DeviceContext::Printer);
  dc->pageW = width;
  dc->pageH = height;
  dc->dpi = dpi > 0 ? dpi : 300;
  return dc;
}

HDC CreatePrinterDC(int width, int height, int dpi, std::shared_ptr<PrinterOutput> output) {
  HDC dc = CreatePrinterDC(width, height, dpi);
  // A null output is allowed and gives a printer that keeps its pages.
  if (dc) dc->output = std::move(output);
  return dc;
}

// ---------------------------------------------------------------- objects

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  int bits = 32;
  // Mono only for a memory context that has a mono bitmap selected; a null context gives 32 bits.
  if (dc && dc->kind == DeviceContext::Memory && dc->target() && dc->target()->bpp == 1) bits = 1;
  auto* b = new GdiObject(GdiObject::Bitmap);
  b->surf.allocate(width, height, bits, bits == 32 ? 0 : 0);
  if (bits == 32) {
    // The surface was filled with zeros; setting each fourth byte, the alpha, makes it opaque
    // black.
    for (size_t i = 3; i < b->surf.own.size(); i += 4) b->surf.own[i] = 0xFF;
  }
  return b;
}

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
  auto* b = new GdiObject(GdiObject::Bitmap);
  b->surf.allocate(width, height, static_cast<int>(bitsPerPixel), 0);
  if (bits) {
    const auto* in = static_cast<const uint8_t*>(bits);
    if (bitsPerPixel == 32) {
      // Copies as many bytes as the surface holds, so the caller's buffer must be at least that
      // large, with rows top-down and unpadded.
      std::memcpy(b->surf.px, in, b->surf.own.size());
    } else {
      // Windows packs mono rows in 16-bit units, most significant bit first.
      const int rowBytes = ((width + 15) / 16) * 2;
      // Unpacks to one byte a pixel. With width 17 a row takes 4 bytes, and pixel 9 is in byte 1,
      // shifted right by 6.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          b->surf.row(y)[x] = (in[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    }
  }
  return b;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, uint32_t) {
  if (!header || header->biBitCount != 32 || header->biCompression != BI_RGB || header->biWidth <= 0 ||
      header->biHeight == 0)
    return nullptr;
  const int w = header->biWidth;
  const int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  auto* b = new GdiObject(GdiObject::Bitmap);
  b->surf.allocate(w, h, 32, 0);
  // Without CBM_INIT or bits the bitmap stays all zero, alpha included.
  if ((init & CBM_INIT) && bits) {
    // The size comes from header, but the row order of the bits comes from info when it is given.
    const bool topDown = (info ? info->bmiHeader.biHeight : header->biHeight) < 0;
    const auto* in = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < h; ++y) {
      // Rows are stored top-down here, so bottom-up input is read from its end: with h = 3, row 0
      // comes from input row 2. Rows of 32-bit pixels need no padding.
      const uint8_t* srow = in + static_cast<size_t>(topDown ? y : h - 1 - y) * w * 4;
      std::memcpy(b->surf.row(y), srow, static_cast<size_t>(w) * 4);
    }
  }
  return b;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* b = new GdiObject(GdiObject::Brush);
  // Clears the unused top byte, as the colour setters do.
  b->colour = colour & 0x00FFFFFF;
  return b;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  if (object->kind == GdiObject::Bitmap) {
    // Only memory contexts take a bitmap; the other kinds draw on the surface they own. Null here
    // means refused.
    if (dc->kind == DeviceContext::Printer || dc->kind == DeviceContext::Screen ||
        dc->kind == DeviceContext::Owned)
      return nullptr;
    HGDIOBJ prev = dc->bitmap;
    // The old object is released before the new one is counted, so selecting the same bitmap again
    // leaves its count unchanged. The context's own bitmap stays uncounted, and callers can select
    // it back through the returned handle.
    if (prev && prev != dc->ownBitmap.get()) prev->selections--;
    if (object != dc->ownBitmap.get()) object->selections++;
    dc->bitmap = object;
    return prev;
  }
  // What is neither bitmap, brush nor pen is taken as a font. These three slots work in each kind
  // of context.
  HGDIOBJ* slot = object->kind == GdiObject::Brush ? &dc->brush : object->kind == GdiObject::Pen ? &dc->pen : &dc->font;
  const GdiObject* own = object->kind == GdiObject::Brush ? dc->ownBrush.get()
                         : object->kind == GdiObject::Pen ? dc->ownPen.get()
                                                          : dc->ownFont.get();
  HGDIOBJ prev = *slot;
  if (prev && prev != own) prev->selections--;
  if (object != own) object->selections++;
  *slot = object;
  return prev;
}

bool DeleteObject(HGDIOBJ object) {
  // Stock objects are shared, so they are kept and the call still reports success.
  if (object && object->stock) return true;
  // An object still selected somewhere is refused, as a context would keep a dangling pointer;
  // select another object or delete the context first.
  if (!object || object->selections > 0) return false;
  delete object;
  return true;
}

// ---------------------------------------------------------------- state

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  // Cannot be mistaken for an earlier colour, since stored colours have a zero top byte.
  if (!dc) return 0xFFFFFFFF;
  COLORREF prev = dc->text;
  dc->text = colour & 0x00FFFFFF;
  return prev;
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->text : 0xFFFFFFFF; }
COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!dc) return 0xFFFFFFFF;
  COLORREF prev = dc->bk;
  // The mask matters for mono conversion: readMono compares with a value built by RGB, whose top
  // byte is zero, so a stray high byte would stop each match.
  dc->bk = colour & 0x00FFFFFF;
  return prev;
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->bk : 0xFFFFFFFF; }
int SetStretchBltMode(HDC dc, int mode) {
  if (!dc) return 0;
  int prev = dc->stretchMode;
  // Stored and handed back; blit samples by nearest neighbour whatever the mode.
  dc->stretchMode = mode;
  return prev;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!dc) return 0;
  int w = 0, h = 0, bits = 32;
  // Answers from the page size, so a printer can be asked before StartPage, when it has no
  // surface.
  if (dc->kind == DeviceContext::Printer) {
    w = dc->pageW;
    h = dc->pageH;
  } else if (dc->target()) {
    w = dc->target()->w;
    h = dc->target()->h;
    bits = dc->target()->bpp;
  }
  switch (index) {
    case HORZRES: return w;
    case VERTRES: return h;
    case BITSPIXEL: return bits;
    case LOGPIXELSX:
    case LOGPIXELSY: return dc->dpi;
    default: return 0;
  }
}

// ---------------------------------------------------------------- drawing

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop) {
  // Passes the same size for source and destination, which makes blit copy one to one.
  return blit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop) {
  return blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

int SetDIBitsToDevice(HDC dst, int x, int y, unsigned w, unsigned h, int sx, int sy, unsigned startScan,
                      unsigned lines, const void* bits, const BITMAPINFO* info, uint32_t) {
  if (!dst || !dst->target() || !bits || !info) return 0;
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  if (hd.biBitCount != 32 || hd.biCompression != BI_RGB || hd.biWidth <= 0 || hd.biHeight == 0) return 0;
  const int bw = hd.biWidth;
  const int bh = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
  const bool topDown = hd.biHeight < 0;
  const auto* in = static_cast<const uint8_t*>(bits);
  Surface& d = *dst->target();
  int done = 0;
  for (unsigned row = 0; row < h; ++row) {
    // sy counts from the top of the picture for both row orders.
    const int srcRow = sy + static_cast<int>(row);  // row of the DIB counted from its top
    // Position of the row in storage order: in a bottom-up picture of 10 rows, the top row is scan
    // 9.
    const int scan = topDown ? srcRow : bh - 1 - srcRow;
    // bits holds only the band from startScan on, lines rows long. Rows outside it are skipped, so
    // a picture can be sent in several calls with the same position.
    if (srcRow < 0 || srcRow >= bh || scan < static_cast<int>(startScan) ||
        scan >= static_cast<int>(startScan + lines))
      continue;
    const int dy = y + static_cast<int>(row);
    if (dy < 0 || dy >= d.h) continue;
    // Offsets count from the start of the band: with startScan 8, scan 9 is the second row in
    // bits.
    const uint8_t* srow = in + static_cast<size_t>(scan - static_cast<int>(startScan)) * bw * 4;
    for (unsigned col = 0; col < w; ++col) {
      const int scol = sx + static_cast<int>(col);
      const int dx = x + static_cast<int>(col);
      if (scol < 0 || scol >= bw || dx < 0 || dx >= d.w) continue;
      const uint8_t* p = srow + scol * 4;
      if (d.bpp == 32) {
        uint8_t* q = d.row(dy) + dx * 4;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = 0xFF;
      } else {
        // No source context exists here, so the destination's background colour decides which
        // pixels become 1.
        d.row(dy)[dx] = RGB(p[2], p[1], p[0]) == dst->bk ? 1 : 0;
      }
    }
    // Counts rows that passed the vertical checks, even if all their columns were clipped.
    ++done;
  }
  return done;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush || !dc->target()) return 0;
  Surface& d = *dc->target();
  // Right and bottom are exclusive. An empty or fully clipped rectangle paints nothing and still
  // returns 1.
  const int x0 = std::max(rect->left, 0), y0 = std::max(rect->top, 0);
  const int x1 = std::min(rect->right, d.w), y1 = std::min(rect->bottom, d.h);
  const COLORREF c = brush->colour;
  for (int y = y0; y < y1; ++y) {
    uint8_t* r = d.row(y);
    for (int x = x0; x < x1; ++x) {
      if (d.bpp == 32) {
        uint8_t* q = r + x * 4;
        q[0] = static_cast<uint8_t>(GetBValue(c));
        q[1] = static_cast<uint8_t>(GetGValue(c));
        q[2] = static_cast<uint8_t>(GetRValue(c));
        q[3] = 0xFF;
      } else {
        // Uses brightness, not the background colour, so a brush gives the same value in FillRect
        // and as a pattern in blit.
        r[x] = monoOfColour(c) ? 1 : 0;
      }
    }
  }
  return 1;
}

bool SetPixel(HDC dc, int x, int y, COLORREF c) {
  if (!dc || !dc->target()) return false;
  Surface& d = *dc->target();
  if (x < 0 || y < 0 || x >= d.w || y >= d.h) return false;
  if (d.bpp == 32) {
    uint8_t* q = d.row(y) + x * 4;
    q[0] = static_cast<uint8_t>(GetBValue(c));
    q[1] = static_cast<uint8_t>(GetGValue(c));
    q[2] = static_cast<uint8_t>(GetRValue(c));
    q[3] = 0xFF;
  } else {
    d.row(y)[x] = monoOfColour(c) ? 1 : 0;
  }
  return true;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc || !dc->target()) return 0xFFFFFFFF;
  const Surface& d = *dc->target();
  if (x < 0 || y < 0 || x >= d.w || y >= d.h) return 0xFFFFFFFF;
  // Mono pixels read as pure black or white, whatever text and background colours are set.
  if (d.bpp == 1) return d.row(y)[x] ? RGB(255, 255, 255) : RGB(0, 0, 0);
  const uint8_t* p = d.row(y) + x * 4;
  return RGB(p[2], p[1], p[0]);
}

// ---------------------------------------------------------------- printing

int StartDoc(HDC dc, const DOCINFO* info) {
  if (!dc || dc->kind != DeviceContext::Printer || dc->inDoc) return 0;
  // Begin runs before inDoc is set, so after a refusal the context is still outside a document and
  // StartDoc can be called again. A missing name is passed as an empty string.
  if (dc->output && !dc->output->Begin(info && info->lpszDocName ? info->lpszDocName : "")) return 0;
  dc->inDoc = true;
  return 1;
}

int EndDoc(HDC dc) {
  if (!dc || dc->kind != DeviceContext::Printer || !dc->inDoc) return 0;
  // An open page is finished first so its content is not lost; its result does not affect the
  // return value.
  if (dc->inPage) EndPage(dc);
  // Cleared before End is asked, so the context can start another document even if the output
  // reports a failure.
  dc->inDoc = false;
  if (dc->output && !dc->output->End()) return 0;
  return 1;
}

int StartPage(HDC dc) {
  if (!dc || dc->kind != DeviceContext::Printer || dc->inPage) return 0;
  // EndPage moved the previous bitmap away, so each page starts on a new white surface. Selected
  // brush, pen, font and colours carry over.
  dc->ownBitmap = std::make_unique<GdiObject>(GdiObject::Bitmap);
  dc->ownBitmap->surf.allocate(dc->pageW, dc->pageH, 32, 0xFF);
  dc->bitmap = dc->ownBitmap.get();
  dc->inPage = true;
  return 1;
}

int EndPage(HDC dc) {
  if (!dc || dc->kind != DeviceContext::Printer || !dc->inPage) return 0;
  // Cleared before the bitmap is moved out; otherwise the context would point at a page it no
  // longer owns.
  dc->bitmap = nullptr;
  dc->inPage = false;
  if (dc->output) {
    // The local owner frees the page when the function returns, whether or not the output took it,
    // so the output must copy what it wants to keep.
    std::unique_ptr<GdiObject> page = std::move(dc->ownBitmap);
    const Surface& s = page->surf;
    // Counted before the page is handed over, so a page the output fails to take is included.
    ++dc->pagesOut;
    return dc->output->Page(s.px, s.w, s.h, s.stride) ? 1 : 0;
  }
  dc->pages.push_back(std::move(dc->ownBitmap));
  return 1;
}

int PrinterPageCount(HDC dc) {
  if (!dc || dc->kind != DeviceContext::Printer) return 0;
  // With an output the pages list stays empty, so the separate counter answers.
  return dc->output ? dc->pagesOut : static_cast<int>(dc->pages.size());
}

HDC PrinterPage(HDC dc, int index) {
  // For a printer with an output this gives null for each index, since its pages were not kept.
  if (!dc || dc->kind != DeviceContext::Printer || index < 0 || index >= static_cast<int>(dc->pages.size()))
    return nullptr;
  const Surface& s = dc->pages[static_cast<size_t>(index)]->surf;
  HDC out = CreateSurfaceDC(s.w, s.h);
  // A full copy, so drawing on or deleting the result leaves the kept page unchanged. The sizes
  // match because both surfaces are allocated with 32 bits and the same width and height.
  std::memcpy(out->target()->px, s.px, s.own.size());
  return out;
}

// ---------------------------------------------------------------- inspection

int LiveBitmapCount() { return GdiObject::LiveBitmaps().load(); }

bool SurfaceInfo(HDC dc, int* width, int* height, int* bitsPerPixel, int* stride, uint8_t** pixels) {
  if (!dc || !dc->target()) return false;
  const Surface& s = *dc->target();
  // Each result is optional; pass null for those not wanted.
  if (width) *width = s.w;
  if (height) *height = s.h;
  if (bitsPerPixel) *bitsPerPixel = s.bpp;
  if (stride) *stride = s.stride;
  // Points into the live surface, not a copy: writes change the bitmap, and the pointer must not
  // be used after the bitmap is gone.
  if (pixels) *pixels = s.px;
  return true;
}

// Takes plain pixels and sizes, so a context's surface and an unselected bitmap go through the
// same writer.
bool WriteSurfacePng(const uint8_t* px, int w, int h, int bpp, int stride, const std::string& path);

bool SavePng(HDC dc, const std::string& path) {
  if (!dc || !dc->target()) return false;
  const Surface& s = *dc->target();
  return WriteSurfacePng(s.px, s.w, s.h, s.bpp, s.stride, path);
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
  // The bitmap, brush, pen and font handles are one C++ type, so the compiler would accept a brush
  // here; the kind has to be tested at run time.
  if (!bitmap || bitmap->kind != GdiObject::Bitmap) return false;
  const Surface& s = bitmap->surf;
  return WriteSurfacePng(s.px, s.w, s.h, s.bpp, s.stride, path);
}

}  // namespace vg
