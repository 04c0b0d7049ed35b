// Device contexts over memory surfaces: raster operations, monochrome conversions,
// stretching, fills, device-independent bits, the printer and PNG output.
#include "gdi/gdi.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vg;

namespace {

// Returns a new context filled with one colour, which the caller must delete. The brush was only
// passed to FillRect and never selected, so it can be deleted right away.
HDC solid(int w, int h, COLORREF c) {
  HDC dc = CreateSurfaceDC(w, h);
  HBRUSH b = CreateSolidBrush(c);
  RECT r{0, 0, w, h};
  FillRect(dc, &r, b);
  DeleteObject(b);
  return dc;
}

}  // namespace

TEST(Gdi, RasterOperationTable) {
  // In red, 0xF0 against 0xCC puts all four pairings of a source and a destination bit into one
  // byte, so two different operations cannot give the same result. SRCAND gives 0xC0 there,
  // SRCPAINT 0xFC, SRCINVERT 0x3C and SRCERASE 0x30.
  const COLORREF S = RGB(0xF0, 0x0F, 0x55), D = RGB(0xCC, 0x33, 0xAA);
  auto rop = [&](uint32_t code) {
    // New surfaces for each code, because the blit overwrites the destination it combines with.
    HDC src = solid(2, 2, S), dst = solid(2, 2, D);
    EXPECT_TRUE(BitBlt(dst, 0, 0, 2, 2, src, 0, 0, code));
    COLORREF c = GetPixel(dst, 1, 1);
    DeleteDC(src);
    DeleteDC(dst);
    return c;
  };
  // Applies f to each channel in turn. The mask is needed because ~ works on int: ~0xF0 is
  // negative, and only its low byte, 0x0F, is the channel value.
  auto each = [](COLORREF a, COLORREF b, auto f) {
    return RGB(f(GetRValue(a), GetRValue(b)) & 0xFF, f(GetGValue(a), GetGValue(b)) & 0xFF,
               f(GetBValue(a), GetBValue(b)) & 0xFF);
  };
  EXPECT_EQ(rop(SRCCOPY), S);
  EXPECT_EQ(rop(SRCAND), each(S, D, [](int s, int d) { return s & d; }));
  EXPECT_EQ(rop(SRCPAINT), each(S, D, [](int s, int d) { return s | d; }));
  EXPECT_EQ(rop(SRCINVERT), each(S, D, [](int s, int d) { return s ^ d; }));
  EXPECT_EQ(rop(SRCERASE), each(S, D, [](int s, int d) { return s & ~d; }));
  EXPECT_EQ(rop(NOTSRCCOPY), each(S, D, [](int s, int) { return ~s; }));
  EXPECT_EQ(rop(NOTSRCERASE), each(S, D, [](int s, int d) { return ~(s | d); }));
  EXPECT_EQ(rop(MERGEPAINT), each(S, D, [](int s, int d) { return ~s | d; }));
  EXPECT_EQ(rop(DSTINVERT), each(S, D, [](int, int d) { return ~d; }));
  EXPECT_EQ(rop(BLACKNESS), RGB(0, 0, 0));
  EXPECT_EQ(rop(WHITENESS), RGB(255, 255, 255));
}

// Colour to mono: 1 where the pixel equals the source's background colour. Mono to
// colour: 0 takes the destination's text colour, 1 its background colour.
TEST(Gdi, MonochromeConversions) {
  HDC screen = GetDC(nullptr);
  HDC img = CreateCompatibleDC(screen);
  HBITMAP ib = CreateCompatibleBitmap(screen, 3, 1);
  SelectObject(img, ib);
  SetPixel(img, 0, 0, RGB(0, 0, 0));
  SetPixel(img, 1, 0, RGB(10, 20, 30));
  SetPixel(img, 2, 0, RGB(0, 0, 0));
  HDC mask = CreateCompatibleDC(screen);
  HBITMAP mb = CreateBitmap(3, 1, 1, 1, nullptr);
  SelectObject(mask, mb);
  int bpp = 0;
  // Outputs that are not wanted are passed as null; only the bit depth is asked for.
  SurfaceInfo(mask, nullptr, nullptr, &bpp, nullptr, nullptr);
  EXPECT_EQ(bpp, 1);
  BitBlt(mask, 0, 0, 3, 1, nullptr, 0, 0, BLACKNESS);
  // The background colour of the source decides the conversion: with black set here, the two black
  // pixels become 1 and the coloured one 0.
  SetBkColor(img, RGB(0, 0, 0));
  // The mask was cleared to 0 above, so the exclusive or leaves the converted bits as they are: 0
  // ^ 1 = 1. Reading a mono context gives white for 1 and black for 0.
  BitBlt(mask, 0, 0, 3, 1, img, 0, 0, SRCINVERT);
  EXPECT_EQ(GetPixel(mask, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mask, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mask, 2, 0), RGB(255, 255, 255));
  // Mask onto colour: with text white and background red, 1 bits become red.
  HDC out = solid(3, 1, RGB(255, 255, 255));
  SetTextColor(out, RGB(255, 255, 255));
  SetBkColor(out, RGB(255, 0, 0));
  BitBlt(out, 0, 0, 3, 1, mask, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(out, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(out, 1, 0), RGB(255, 255, 255));
  // A bitmap selected into a context cannot be deleted.
  EXPECT_FALSE(DeleteObject(ib));
  // Deleting the context releases the bitmap selected into it, so the same DeleteObject call that
  // just failed now succeeds.
  DeleteDC(img);
  EXPECT_TRUE(DeleteObject(ib));
  // A compatible bitmap of a fresh memory context is monochrome, as on Windows.
  HDC fresh = CreateCompatibleDC(screen);
  HBITMAP mono = CreateCompatibleBitmap(fresh, 4, 4);
  // The depth is read through a context, so the bitmap has to be selected before SurfaceInfo can
  // report on it.
  SelectObject(fresh, mono);
  SurfaceInfo(fresh, nullptr, nullptr, &bpp, nullptr, nullptr);
  EXPECT_EQ(bpp, 1);
  DeleteDC(fresh);
  DeleteObject(mono);
  DeleteDC(mask);
  DeleteObject(mb);
  DeleteDC(out);
  ReleaseDC(nullptr, screen);
}

TEST(Gdi, StretchFillAndDibBits) {
  HDC src = CreateSurfaceDC(2, 2);
  SetPixel(src, 0, 0, RGB(255, 0, 0));
  SetPixel(src, 1, 0, RGB(0, 255, 0));
  SetPixel(src, 0, 1, RGB(0, 0, 255));
  SetPixel(src, 1, 1, RGB(9, 9, 9));
  HDC dst = CreateSurfaceDC(6, 6);
  // Each source pixel becomes a 2x2 block, starting at (1, 1). Target column x takes source column
  // (x - 1) / 2, so 2 still gives 0 and 3 gives 1.
  EXPECT_TRUE(StretchBlt(dst, 1, 1, 4, 4, src, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(GetPixel(dst, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst, 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst, 3, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dst, 4, 4), RGB(9, 9, 9));
  // Column and row 5 lie just past the 4x4 target and keep the white a new surface starts with.
  EXPECT_EQ(GetPixel(dst, 5, 5), RGB(255, 255, 255));
  EXPECT_FALSE(StretchBlt(dst, 0, 0, 0, 4, src, 0, 0, 2, 2, SRCCOPY));

  // FillRect: right and bottom exclusive, clipped at the surface.
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  // Clipped to the surface, this leaves columns 0 and 1 of row 0: column 2 and row 1 are the
  // exclusive edges.
  RECT r{-5, -5, 2, 1};
  EXPECT_EQ(FillRect(dst, &r, b), 1);
  EXPECT_EQ(GetPixel(dst, 1, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dst, 2, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dst, 0, 1), RGB(255, 255, 255));
  DeleteObject(b);

  // Device-independent bits, top-down and bottom-up rows.
  const uint8_t rows[2][2][4] = {{{1, 2, 3, 255}, {4, 5, 6, 255}}, {{7, 8, 9, 255}, {10, 11, 12, 255}}};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  // A negative height declares the rows top-down, so the first row in memory is the top of the
  // picture.
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC t = CreateSurfaceDC(2, 2);
  EXPECT_EQ(SetDIBitsToDevice(t, 0, 0, 2, 2, 0, 0, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
  // Bytes are stored blue, green, red: 1, 2, 3 reads back as RGB(3, 2, 1).
  EXPECT_EQ(GetPixel(t, 0, 0), RGB(3, 2, 1));
  EXPECT_EQ(GetPixel(t, 1, 1), RGB(12, 11, 10));
  // The same bytes with a positive height are taken bottom-up, so the second stored row is now on
  // top and (0, 0) comes from 7, 8, 9.
  info.bmiHeader.biHeight = 2;
  EXPECT_EQ(SetDIBitsToDevice(t, 0, 0, 2, 2, 0, 0, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(t, 0, 0), RGB(9, 8, 7));
  HBITMAP dib = CreateDIBitmap(t, &info.bmiHeader, CBM_INIT, rows, &info, DIB_RGB_COLORS);
  ASSERT_NE(dib, nullptr);
  HDC m = CreateCompatibleDC(t);
  SelectObject(m, dib);
  // The header still says bottom-up, so the first stored row is found at the bottom, y = 1.
  EXPECT_EQ(GetPixel(m, 0, 1), RGB(3, 2, 1));
  // Creating a bitmap from 24-bit data is refused with null; the buffer holds four bytes per pixel
  // and would not fit that description.
  info.bmiHeader.biBitCount = 24;
  EXPECT_EQ(CreateDIBitmap(t, &info.bmiHeader, CBM_INIT, rows, &info, DIB_RGB_COLORS), nullptr);
  // The context goes first, because a bitmap that is still selected cannot be deleted.
  DeleteDC(m);
  DeleteObject(dib);
  for (HDC d : {src, dst, t}) DeleteDC(d);
}

TEST(Gdi, PrinterCollectsPages) {
  // Without an output object the printer keeps its finished pages, which can be fetched by index
  // from 0 once the document has ended.
  HDC p = CreatePrinterDC(300, 200, 150);
  EXPECT_EQ(GetDeviceCaps(p, HORZRES), 300);
  EXPECT_EQ(GetDeviceCaps(p, VERTRES), 200);
  EXPECT_EQ(GetDeviceCaps(p, LOGPIXELSX), 150);
  DOCINFO di{"doc"};
  EXPECT_EQ(StartDoc(p, &di), 1);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{10, 10, 20, 20};
  EXPECT_EQ(FillRect(p, &r, red), 0);  // no page started
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(StartPage(p), 1);
    // Page i gets its red pixel in column i, so a fetched page shows which one it is and mixed-up
    // pages would be noticed.
    RECT q{i, 0, i + 1, 1};
    FillRect(p, &q, red);
    EXPECT_EQ(EndPage(p), 1);
  }
  EXPECT_EQ(EndDoc(p), 1);
  ASSERT_EQ(PrinterPageCount(p), 3);
  HDC second = PrinterPage(p, 1);
  // Red in column 1 identifies page 1. White in column 0 shows that the mark of page 0 did not
  // carry over, so each page starts blank.
  EXPECT_EQ(GetPixel(second, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(second, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(PrinterPage(p, 3), nullptr);
  // The fetched page is a context of its own that the caller deletes, separately from the printer.
  DeleteDC(second);
  DeleteObject(red);
  DeleteDC(p);
}

// A PNG written from a surface reads back, through MuPDF's decoder, with the same pixels.
TEST(Gdi, PngRoundTrip) {
  HDC dc = CreateSurfaceDC(5, 3);
  // Each of the 15 pixels gets its own colour, so swapped rows, columns or channels would show.
  // The largest values, 4 * 50 and 2 * 100, are both 200 and fit in a byte.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(dc, x, y, RGB(x * 50, y * 100, 7));
  char tmpl[] = "/tmp/gdipngXXXXXX";
  // mkstemp creates the file to reserve a unique name. Its descriptor is not needed, since SavePng
  // takes a path.
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(SavePng(dc, tmpl));
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_image* img = fz_new_image_from_file(ctx, tmpl);
  fz_pixmap* pix = fz_get_pixmap_from_image(ctx, img, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(fz_pixmap_width(ctx, pix), 5);
  ASSERT_EQ(fz_pixmap_height(ctx, pix), 3);
  // Three components mean the file decodes to plain RGB without alpha; the step of three bytes per
  // pixel below relies on it.
  ASSERT_EQ(fz_pixmap_components(ctx, pix), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Rows are located by the pixmap's stride, because it need not equal width * 3.
      const unsigned char* s = fz_pixmap_samples(ctx, pix) + y * fz_pixmap_stride(ctx, pix) + x * 3;
      EXPECT_EQ(RGB(s[0], s[1], s[2]), RGB(x * 50, y * 100, 7));
    }
  // The context must go last, since dropping the pixmap and the image still uses it.
  fz_drop_pixmap(ctx, pix);
  fz_drop_image(ctx, img);
  fz_drop_context(ctx);
  unlink(tmpl);
  EXPECT_FALSE(SavePng(nullptr, tmpl));
  DeleteDC(dc);
}

TEST(Gdi, PensShapesAndText) {
  HDC dc = CreateSurfaceDC(120, 80);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  // The previous pen and brush are kept so that they can be put back: an object can be deleted
  // only once it is no longer selected.
  HGDIOBJ oldPen = SelectObject(dc, red);
  MoveToEx(dc, 10, 10, nullptr);
  LineTo(dc, 20, 10);
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 19, 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 20, 10), RGB(255, 255, 255));  // the end point is not drawn
  // The end point was left undrawn but became the current position, so this line starts at (20,
  // 10) and runs down column 20.
  LineTo(dc, 20, 20);
  EXPECT_EQ(GetPixel(dc, 20, 15), RGB(255, 0, 0));

  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(dc, blue);
  // Right and bottom are exclusive: the outline runs through column 39, and column 40 stays white.
  Rectangle(dc, 30, 30, 40, 40);
  EXPECT_EQ(GetPixel(dc, 30, 30), RGB(255, 0, 0));  // outline
  EXPECT_EQ(GetPixel(dc, 35, 35), RGB(0, 0, 255));  // fill
  EXPECT_EQ(GetPixel(dc, 39, 35), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 40, 35), RGB(255, 255, 255));
  // Without a pen, only the brush paints the ellipse and no red outline appears.
  SelectObject(dc, GetStockObject(NULL_PEN));
  // The curve has its centre at (80, 30) and a radius of 20. The point (61, 11) is inside the
  // bounding box but about 27 away from the centre.
  Ellipse(dc, 60, 10, 100, 50);
  EXPECT_EQ(GetPixel(dc, 80, 30), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 61, 11), RGB(255, 255, 255));  // outside the curve at the corner
  EXPECT_FALSE(DeleteObject(blue));                      // still selected
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  EXPECT_TRUE(DeleteObject(blue));
  EXPECT_TRUE(DeleteObject(red));

  HFONT font = CreateFont(20, FW_NORMAL, false, "Helvetica");
  SelectObject(dc, font);
  SIZE ab{}, abc{};
  ASSERT_TRUE(GetTextExtentPoint32(dc, "AB", 2, &ab));
  ASSERT_TRUE(GetTextExtentPoint32(dc, "ABC", 3, &abc));
  // The height of the text is the 20 asked for in CreateFont.
  EXPECT_EQ(ab.cy, 20);
  EXPECT_GT(abc.cx, ab.cx);
  SIZE han{};
  // The length is counted in bytes and not in characters: in UTF-8 these two characters take six.
  ASSERT_TRUE(GetTextExtentPoint32(dc, "签章", static_cast<int>(std::strlen("签章")), &han));
  EXPECT_GE(han.cx, 36);  // two full-width characters from the fallback font
  SetTextColor(dc, RGB(0, 128, 0));
  SetBkMode(dc, TRANSPARENT);
  ASSERT_TRUE(TextOut(dc, 2, 55, "H", 1));
  // The stem of the H is green; its counter stays white.
  int green = 0;
  // Scans the full 20-pixel height of the cell. Only exact matches count, so pixels blended at the
  // edges of the strokes are left out; more than 20 must remain.
  for (int y = 55; y < 75; ++y)
    for (int x = 2; x < 2 + ab.cx; ++x)
      if (GetPixel(dc, x, y) == RGB(0, 128, 0)) ++green;
  EXPECT_GT(green, 20);
  EXPECT_EQ(GetPixel(dc, 1, 56), RGB(255, 255, 255));
  // Opaque mode paints the text cell in the background colour before the glyph, so even its top
  // left corner changes colour.
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(200, 200, 0));
  TextOut(dc, 60, 55, "i", 1);
  EXPECT_EQ(GetPixel(dc, 60, 55), RGB(200, 200, 0));  // the cell's background
  // The font is still selected, so the context has to be deleted before it.
  DeleteDC(dc);
  DeleteObject(font);
}

// A printer with an output hands each page over as it ends and keeps none; a job the output
// refuses does not start.
TEST(Gdi, PrinterHandsPagesToItsOutput) {
  // Records each callback in order, and for each page the colour of its last pixel. The pixel
  // pointer is read during the call and not kept, because the page is freed after it has been
  // handed over.
  struct Recorder : PrinterOutput {
    // Returned by Begin, so a test can make the output refuse the job.
    bool accept = true;
    std::vector<std::string> calls;
    std::vector<COLORREF> corners;
    bool Begin(const char* name) override {
      calls.push_back(std::string("begin ") + name);
      return accept;
    }
    bool Page(const uint8_t* px, int w, int h, int stride) override {
      calls.push_back("page " + std::to_string(w) + "x" + std::to_string(h));
      // Skips h - 1 full rows by stride and then w - 1 pixels of four bytes: for 40x30 this is the
      // pixel (39, 29). Reading the far corner proves that size and stride match the data.
      const uint8_t* last = px + static_cast<size_t>(h - 1) * stride + (w - 1) * 4;
      corners.push_back(RGB(last[2], last[1], last[0]));
      return true;
    }
    bool End() override {
      calls.push_back("end");
      return true;
    }
  };
  auto out = std::make_shared<Recorder>();
  // Taken before the printer exists, so the comparison after each page shows that the printer
  // holds no bitmap between pages either.
  const int bitmapsBefore = LiveBitmapCount();
  HDC p = CreatePrinterDC(40, 30, 150, out);
  const DOCINFO info{"PDF Printing"};
  ASSERT_EQ(StartDoc(p, &info), 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(StartPage(p), 1);
    // Marks the corner that the recorder reads, with red 10 on the first page and 20 on the
    // second.
    SetPixel(p, 39, 29, RGB(10 * (i + 1), 0, 0));
    ASSERT_EQ(EndPage(p), 1);
    EXPECT_EQ(LiveBitmapCount(), bitmapsBefore) << "the page is freed once handed over";
  }
  EXPECT_EQ(EndDoc(p), 1);
  // Pages handed over still count as printed, although they can no longer be fetched.
  EXPECT_EQ(PrinterPageCount(p), 2);
  EXPECT_EQ(PrinterPage(p, 0), nullptr) << "nothing kept";
  // Begin comes once before the first page and End once after the last, each page reaching the
  // output in between.
  EXPECT_EQ(out->calls, (std::vector<std::string>{"begin PDF Printing", "page 40x30", "page 40x30", "end"}));
  EXPECT_EQ(out->corners, (std::vector<COLORREF>{RGB(10, 0, 0), RGB(20, 0, 0)}));
  DeleteDC(p);

  out->accept = false;
  HDC refused = CreatePrinterDC(40, 30, 150, out);
  // Begin returns false here, and StartDoc passes the refusal on as 0 instead of the 1 of a
  // started job.
  EXPECT_EQ(StartDoc(refused, &info), 0);
  DeleteDC(refused);
}
