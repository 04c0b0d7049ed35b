// Device contexts over memory surfaces: the drawing calls the kernel and the controls use.
//
// A surface is either 32 bits a pixel (bytes blue, green, red, alpha; rows top-down) or a
// monochrome mask (one value 0 or 1 a pixel). Device contexts select one bitmap at a time,
// as on Windows; a memory context starts with a 1 x 1 monochrome bitmap selected. Colour to
// monochrome conversion makes a pixel 1 when it equals the source context's background
// colour; monochrome to colour draws 0 in the destination's text colour and 1 in its
// background colour. Stretching uses nearest-neighbour sampling (COLORONCOLOR).
//
// A printer context collects every page between StartPage and EndPage as a 32-bit surface,
// or, with an output, hands each finished page to it and keeps none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vg {

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

struct GdiObject;
struct DeviceContext;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HFONT = GdiObject*;
using HDC = DeviceContext*;

struct RECT {
  int left, top, right, bottom;
};
struct POINT {
  int x, y;
};
struct SIZE {
  int cx, cy;
};

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // negative: rows top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct RGBQUAD {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header must keep its Windows size");

enum : uint32_t { BI_RGB = 0 };
enum : uint32_t { DIB_RGB_COLORS = 0 };
enum : uint32_t { CBM_INIT = 4 };
enum : int { COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { PS_SOLID = 0, PS_NULL = 5 };
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };
enum : int { WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8 };
enum : int { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, LOGPIXELSX = 88, LOGPIXELSY = 90 };

// Raster operations (ternary codes as Windows numbers them).
enum : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328,
  NOTSRCCOPY = 0x00330008,
  NOTSRCERASE = 0x001100A6,
  MERGEPAINT = 0x00BB0226,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};

// ---- contexts
HDC GetDC(void* window);             // the screen (32 bits a pixel, 1 x 1)
int ReleaseDC(void* window, HDC dc);
HDC CreateCompatibleDC(HDC dc);      // null dc: compatible with the screen
bool DeleteDC(HDC dc);
// A context over a 32-bit surface it owns, of the given size, white and opaque.
HDC CreateSurfaceDC(int width, int height);
// A context over caller memory (32 bits a pixel, stride in bytes); the memory must outlive it.
HDC CreateDCOverMemory(uint8_t* pixels, int width, int height, int stride);
// A printer: pages of width x height pixels at dpi dots per inch.
HDC CreatePrinterDC(int width, int height, int dpi);

// Where a printer's pages go: a print job of the platform's printing system. Begin answers
// whether the job started; Page receives each finished page (32-bit, rows top-down, stride
// in bytes), which is freed right after, so one page is in memory at a time.
class PrinterOutput {
 public:
  virtual ~PrinterOutput() = default;
  virtual bool Begin(const char* docName) = 0;
  virtual bool Page(const uint8_t* pixels, int width, int height, int stride) = 0;
  virtual bool End() = 0;
};
HDC CreatePrinterDC(int width, int height, int dpi, std::shared_ptr<PrinterOutput> output);

// ---- objects
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits);
// 32-bit top-down or bottom-up bitmaps only; other formats give null.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, uint32_t usage);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
// A font of the given character height in pixels; face "Helvetica", "Times", "Courier" (the
// PDF standard faces; anything else is Helvetica). Characters the face lacks (Chinese) come
// from MuPDF's fallback fonts.
HFONT CreateFont(int height, int weight, bool italic, const char* face);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // bitmaps and brushes; returns the previous one
bool DeleteObject(HGDIOBJ object);

// ---- state
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetDeviceCaps(HDC dc, int index);

int SetBkMode(HDC dc, int mode);  // TRANSPARENT or OPAQUE; returns the previous mode

// ---- drawing
bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop);
bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop);
int SetDIBitsToDevice(HDC dst, int x, int y, unsigned w, unsigned h, int sx, int sy, unsigned startScan,
                      unsigned lines, const void* bits, const BITMAPINFO* info, uint32_t usage);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);  // 0xFFFFFFFF outside the surface
// Lines with the selected pen (end point excluded, as on Windows).
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
// Filled with the selected brush, outlined with the selected pen; right and bottom exclusive.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
// UTF-8 text with its top-left corner at (x, y), in the text colour; an opaque background
// mode fills the text's cell with the background colour first.
bool TextOut(HDC dc, int x, int y, const char* utf8, int length);
bool GetTextExtentPoint32(HDC dc, const char* utf8, int length, SIZE* size);

// ---- printing
struct DOCINFO {
  const char* lpszDocName;
};
// StartDoc answers 1 when the job started (0 when the output refused it); EndPage answers 0
// when the output failed to take the page.
int StartDoc(HDC dc, const DOCINFO* info);
int EndDoc(HDC dc);
int StartPage(HDC dc);
int EndPage(HDC dc);
// Pages kept by a printer without output; pages handed to an output are counted here too.
int PrinterPageCount(HDC dc);
// A finished page of a printer context as its own 32-bit context (the caller deletes it).
HDC PrinterPage(HDC dc, int index);

// ---- inspection and output
// The selected bitmap's size and pixels (row stride in bytes). Bits per pixel are 32 or 1
// (a monochrome surface keeps one byte a pixel, 0 or 1).
bool SurfaceInfo(HDC dc, int* width, int* height, int* bitsPerPixel, int* stride, uint8_t** pixels);
// Writes the selected surface as a PNG file (RGB; alpha dropped). False on failure.
bool SavePng(HDC dc, const std::string& path);
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);
// Bitmaps alive in the process (contexts' own surfaces included), to find leaks.
int LiveBitmapCount();

}  // namespace vg
