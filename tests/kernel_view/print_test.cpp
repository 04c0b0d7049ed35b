// Printing page ranges into the printer device that collects sheets.
#include "view_env.h"

using vtest::App;

namespace {

struct Printed {
  int sheets = 0;
  std::vector<vg::HDC> pages;
  ~Printed() {
    for (vg::HDC d : pages) vg::DeleteDC(d);
  }
};

void print(void* app, int first, int last, int orientation, int mode, int dpi, int w, int h, Printed& out) {
  vg::HDC printer = vg::CreatePrinterDC(w, h, dpi);
  vg::DOCINFO di{"test"};
  vg::StartDoc(printer, &di);
  EXPECT_EQ(PDF_Client_Print(app, printer, first, last, orientation, mode, dpi), 0);
  vg::EndDoc(printer);
  out.sheets = vg::PrinterPageCount(printer);
  for (int i = 0; i < out.sheets; ++i) out.pages.push_back(vg::PrinterPage(printer, i));
  vg::DeleteDC(printer);
}

}  // namespace

// Fit mode: one sheet a page, the page image centred when smaller than the sheet.
TEST(Print, FitPrintsOneSheetPerPage) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  Printed p;
  print(app.h(), 1, 5, 1, 0, 100, 1000, 1200, p);
  ASSERT_EQ(p.sheets, 5);
  // A 612 x 792 page at 100 dpi is 850 x 1100 pixels: offset (75, 50) on a 1000 x 1200 sheet.
  EXPECT_EQ(vg::GetPixel(p.pages[0], 74, 600), vg::RGB(255, 255, 255));
  // The page's black frame (10 points in) at x = 75 + 10 * 100 / 72.
  EXPECT_LT(vg::GetRValue(vg::GetPixel(p.pages[2], 75 + 14, 600)), 100);
  // The red block near the top left: (20, 20)-(110, 80) points, (28, 28)-(152, 111) pixels.
  EXPECT_EQ(vg::GetPixel(p.pages[4], 75 + 60, 50 + 60), vg::RGB(255, 0, 0));
  Printed none;
  print(app.h(), 5, 3, 1, 0, 100, 1000, 1200, none);
  EXPECT_EQ(none.sheets, 0);
  vg::HDC printer = vg::CreatePrinterDC(100, 100, 72);
  EXPECT_EQ(PDF_Client_Print(nullptr, printer, 1, 1, 1, 0, 72), -1);
  EXPECT_EQ(PDF_Client_Print(app.h(), nullptr, 1, 1, 1, 0, 72), -1);
  vg::DeleteDC(printer);
}

// Actual size: A4 tiles at the resolution; pages wider or taller than a sheet are cut into
// tiles drawn 1:1 at an offset of 100 pixels.
TEST(Print, ActualSizeTiles) {
  const std::string doc = vtest::fresh_name("tiles") + ".pdf";
  vfix::Page a, b, c;
  a.w = 720;  // 3000 x 3000 pixels at 300 dpi
  a.h = 720;
  b.w = 720;  // 3000 x 4000
  b.h = 960;
  c.w = 500;  // fits: one sheet
  c.h = 700;
  vfix::write_pages(doc, {a, b, c});
  App app;
  ASSERT_EQ(PDF_Client_OpenFile(app.h(), vtest::u16(doc).c_str(), vtest::u16(doc).c_str()), 0);
  Printed one;
  print(app.h(), 1, 1, 1, 1, 300, 2481, 3508, one);
  ASSERT_EQ(one.sheets, 2);
  // The tiles are 2081 and 919 pixels wide: the second sheet is white beyond 100 + 919.
  fz_pixmap* img = vemo_getImageByDpi(app.h(), 1, 300);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(fz_pixmap_width(app->ctx, img), 3000);
  auto image_px = [&](int x, int y) {
    const unsigned char* s = fz_pixmap_samples(app->ctx, img) + y * fz_pixmap_stride(app->ctx, img) + x * 3;
    return vg::RGB(s[0], s[1], s[2]);
  };
  EXPECT_EQ(vg::GetPixel(one.pages[0], 100 + 50, 500), image_px(50, 500));
  EXPECT_EQ(vg::GetPixel(one.pages[0], 99, 500), vg::RGB(255, 255, 255));
  // The page frame's right edge (10 points in: x 2958) falls on the second tile.
  EXPECT_NE(image_px(2958, 1500), vg::RGB(255, 255, 255));
  EXPECT_EQ(vg::GetPixel(one.pages[1], 100 + 2958 - 2081, 1500), image_px(2958, 1500));
  EXPECT_EQ(vg::GetPixel(one.pages[1], 100 + 918, 2980), image_px(2081 + 918, 2980));
  EXPECT_EQ(vg::GetPixel(one.pages[1], 100 + 919, 2980), vg::RGB(255, 255, 255));
  fz_drop_pixmap(app->ctx, img);
  Printed four;
  print(app.h(), 2, 2, 1, 1, 300, 2481, 3508, four);
  EXPECT_EQ(four.sheets, 4);
  Printed landscape;
  print(app.h(), 2, 2, 2, 1, 300, 3508, 2481, landscape);
  EXPECT_EQ(landscape.sheets, 2);  // sheets 3508 x 2481: one column, two rows of 2081
  Printed fits;
  print(app.h(), 3, 3, 1, 1, 300, 2481, 3508, fits);
  EXPECT_EQ(fits.sheets, 1);
}
