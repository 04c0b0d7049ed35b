// Rendering into the page image and drawing it into a device context, checked against
// MuPDF's own command-line renderer.
#include "orbisk/orbisk.h"
#include "view_env.h"

using vtest::App;

namespace {

struct Surface {
  int w, h, stride;
  uint8_t* px;
  vg::COLORREF at(int x, int y) const {
    const uint8_t* p = px + static_cast<size_t>(y) * stride + x * 4;
    return vg::RGB(p[2], p[1], p[0]);
  }
};

Surface surface(vg::HDC dc) {
  Surface s{};
  int bpp = 0;
  vg::SurfaceInfo(dc, &s.w, &s.h, &bpp, &s.stride, &s.px);
  return s;
}

// Colour bytes of the page image at an image pixel (image origin taken into account).
void image_rgb(pdfapp_t* app, int x, int y, int* r, int* g, int* b) {
  fz_context* ctx = app->ctx;
  fz_pixmap* image = pdfapp_image(app);
  const int n = fz_pixmap_components(ctx, image);
  const unsigned char* p = fz_pixmap_samples(ctx, image) +
                           static_cast<size_t>(y - fz_pixmap_y(ctx, image)) * fz_pixmap_stride(ctx, image) +
                           static_cast<size_t>(x - fz_pixmap_x(ctx, image)) * n;
  *b = p[0];
  *g = p[1];
  *r = p[2];
}

}  // namespace

// Every page of the rotation and size document, drawn by WIN_ShowPage + WIN_Blit, equals
// `mutool draw -r 96` of the same page pixel for pixel; around it the background and the
// drop shadow lie where the blit puts them.
TEST(Render, BlitMatchesMutoolDrawAtEveryRotationAndSize) {
  App app;
  ASSERT_EQ(app.open("rotations.pdf"), 0);
  const std::string file = app->docpath;
  const int winw = 1300, winh = 1300;
  vg::HBRUSH bg = vg::CreateSolidBrush(vg::RGB(200, 200, 200));
  vg::HBRUSH shadow = vg::CreateSolidBrush(vg::RGB(60, 60, 60));
  struct Want {
    int w, h;
  };
  const Want sizes[] = {{800, 600}, {600, 800}, {800, 600}, {600, 800}, {400, 400}, {816, 1056}};
  for (int page = 1; page <= 6; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    pdfapp_gotopage(app.rec(), page);
    WIN_SetWinSize(app.h(), winw, winh);
    WIN_InitSize(app.h());
    int iw = 0, ih = 0;
    WIN_GetImageWH(app.h(), &iw, &ih);
    EXPECT_EQ(iw, sizes[page - 1].w);
    EXPECT_EQ(ih, sizes[page - 1].h);
    int l = 0, t = 0, r = 0, b = 0;
    WIN_PdfRect(app.h(), &l, &t, &r, &b);
    EXPECT_EQ(l, (winw - iw) / 2);
    EXPECT_EQ(t, (winh - ih) / 2);

    vg::HDC dc = vg::CreateSurfaceDC(winw, winh);
    WIN_Blit(app.h(), dc, 0, nullptr, bg, shadow);
    const Surface s = surface(dc);

    const std::string png = vtest::fresh_name("mutool") + ".png";
    ASSERT_EQ(vtest::run("mutool draw -q -r 96 -o " + png + " " + file + " " + std::to_string(page) + " 2>/dev/null"), 0);
    const vtest::Rgb ref = vtest::load_png(png);
    ASSERT_EQ(ref.w, iw);
    ASSERT_EQ(ref.h, ih);
    long differing = 0;
    int worst = 0;
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x) {
        const vg::COLORREF c = s.at(l + x, t + y);
        const unsigned char* m = ref.at(x, y);
        const int d = std::max({std::abs(vg::GetRValue(c) - m[0]), std::abs(vg::GetGValue(c) - m[1]),
                                std::abs(vg::GetBValue(c) - m[2])});
        if (d > 0) ++differing;
        worst = std::max(worst, d);
      }
    EXPECT_EQ(differing, 0) << "worst channel difference " << worst;

    // Background left of and above the page; shadow along the right and bottom edges.
    EXPECT_EQ(s.at(l - 1, t + 10), vg::RGB(200, 200, 200));
    EXPECT_EQ(s.at(l + 10, t - 1), vg::RGB(200, 200, 200));
    EXPECT_EQ(s.at(l + iw, t + 1), vg::RGB(200, 200, 200));
    EXPECT_EQ(s.at(l + iw, t + 2), vg::RGB(60, 60, 60));
    EXPECT_EQ(s.at(l + iw + 1, t + ih - 1), vg::RGB(60, 60, 60));
    EXPECT_EQ(s.at(l + iw + 2, t + 10), vg::RGB(200, 200, 200));
    EXPECT_EQ(s.at(l + 1, t + ih), vg::RGB(200, 200, 200));
    EXPECT_EQ(s.at(l + 2, t + ih + 1), vg::RGB(60, 60, 60));
    EXPECT_EQ(s.at(l + 2, t + ih + 2), vg::RGB(200, 200, 200));
    vg::DeleteDC(dc);
  }
  vg::DeleteObject(bg);
  vg::DeleteObject(shadow);
}

// The render_page tool (the page image written straight to PNG) against `mutool draw` of the
// same page: every rotation and size, the first and the last page of a longer document, at
// two resolutions, pixel for pixel and with the same image size.
TEST(Render, RenderPageToolMatchesMutoolDraw) {
  const std::string tool = std::string(VEMO_BINARY_DIR) + "/bin/render_page";
  struct Case {
    const char* doc;
    int page;
  };
  const Case cases[] = {{"rotations.pdf", 1}, {"rotations.pdf", 2}, {"rotations.pdf", 3}, {"rotations.pdf", 4},
                        {"rotations.pdf", 5}, {"rotations.pdf", 6}, {"five.pdf", 1},      {"five.pdf", 5}};
  for (const Case& c : cases)
    for (int dpi : {96, 150}) {
      SCOPED_TRACE(std::string(c.doc) + " page " + std::to_string(c.page) + " at " + std::to_string(dpi));
      const std::string doc = vtest::fx(c.doc);
      const std::string ours = vtest::fresh_name("tool") + ".png", peer = vtest::fresh_name("mutool") + ".png";
      std::string out;
      ASSERT_EQ(vtest::run("'" + tool + "' " + doc + " " + ours + " " + std::to_string(c.page) + " " +
                               std::to_string(dpi),
                           &out),
                0)
          << out;
      ASSERT_EQ(vtest::run("mutool draw -q -r " + std::to_string(dpi) + " -o " + peer + " " + doc + " " +
                           std::to_string(c.page) + " 2>/dev/null"),
                0);
      const vtest::Rgb a = vtest::load_png(ours), b = vtest::load_png(peer);
      ASSERT_GT(a.w, 0);
      ASSERT_EQ(a.w, b.w);
      ASSERT_EQ(a.h, b.h);
      EXPECT_TRUE(a.px == b.px);
    }
}

// Image sizes follow the view transform rounded outward; pages beyond 100,000 pixels a side
// are refused and the previous image stays.
TEST(Render, ImageSizeAndTheLargestPage) {
  const std::string a4 = vtest::fresh_name("a4") + ".pdf";
  vfix::Page p;
  p.w = 595;
  p.h = 842;
  vfix::Page wide;
  wide.w = 7000;
  wide.h = 5;
  wide.shapes = false;
  vfix::write_pages(a4, {p, wide});
  App app;
  ASSERT_EQ(PDF_Client_OpenFile(app.h(), vtest::u16(a4).c_str(), vtest::u16(a4).c_str()), 0);
  EXPECT_EQ(app->resolution, 96);
  int w = 0, h = 0;
  WIN_GetImageWH(app.h(), &w, &h);
  EXPECT_EQ(w, 794);
  EXPECT_EQ(h, 1123);
  WIN_RotateAdd(app.h());
  WIN_GetImageWH(app.h(), &w, &h);
  EXPECT_EQ(w, 1123);
  EXPECT_EQ(h, 794);
  for (int i = 0; i < 3; ++i) WIN_RotateAdd(app.h());
  EXPECT_EQ(app->rotate, 360);
  WIN_GetImageWH(app.h(), &w, &h);
  EXPECT_EQ(w, 794);
  WIN_SetWinSize(app.h(), 800, 600);
  EXPECT_EQ(app->rotate, 0);

  pdfapp_gotopage(app.rec(), 2);
  fz_pixmap* before = app->image;
  app->resolution = 1152;
  EXPECT_EQ(pdfapp_showpage(app.rec(), 0, 1, 1, 0, 0), VEMO_ERR_PAGE_SIZE);
  EXPECT_EQ(app->image, before);
  app->resolution = 1028;
  EXPECT_EQ(pdfapp_showpage(app.rec(), 0, 1, 1, 0, 0), 0);
  WIN_GetImageWH(app.h(), &w, &h);
  EXPECT_EQ(w, 99945);
}

// Empty signature fields of kind 6 and 7 get the fill; signed ones and kind 8 do not; the
// focus frame is dotted just outside the focused field and clips at the image edge.
TEST(Render, EmptyFieldFillAndFocusFrame) {
  App app;
  ASSERT_EQ(app.open("form.pdf"), 0);
  pdfapp_t* a = app.rec();
  int r, g, b;
  // EmptySig at (60,500)-(210,560) on a 612 x 792 page: pixels (80,309)-(280,390).
  image_rgb(a, 180, 350, &r, &g, &b);
  EXPECT_EQ(r, 210);
  EXPECT_EQ(g, 210);
  EXPECT_EQ(b, 255);
  image_rgb(a, 80, 309, &r, &g, &b);
  EXPECT_EQ(b, 255);
  image_rgb(a, 79, 350, &r, &g, &b);
  EXPECT_EQ(r, 255);  // just outside: white paper
  // SignedSig keeps its own red appearance; the parallel field (kind 8) gets no fill.
  image_rgb(a, 500, 350, &r, &g, &b);
  EXPECT_GT(r, 200);
  EXPECT_LT(b, 60);
  image_rgb(a, 500, 510, &r, &g, &b);
  EXPECT_FALSE(r == 210 && g == 210 && b == 255);

  const pdfapp_irect focus{80, 309, 280, 390};
  ASSERT_EQ(pdfapp_showpage(a, 0, 1, 0, 0, 0, &focus), 0);
  image_rgb(a, 79, 309, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
  image_rgb(a, 79, 310, &r, &g, &b);
  EXPECT_EQ(r, 255);
  image_rgb(a, 82, 308, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
  image_rgb(a, 280, 311, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
  image_rgb(a, 84, 390, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
  // A rectangle that matches no signature field draws no frame.
  const pdfapp_irect other{81, 309, 280, 390};
  ASSERT_EQ(pdfapp_showpage(a, 0, 1, 0, 0, 0, &other), 0);
  image_rgb(a, 80, 309, &r, &g, &b);
  EXPECT_EQ(b, 255);
  image_rgb(a, 80, 308, &r, &g, &b);
  EXPECT_EQ(r, 255);
  // A frame at the image edge clips instead of writing outside the image.
  pdfapp_draw_focus_frame(a, {0, 0, 10, 10});
  image_rgb(a, 0, 10, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
}

// The watermark draw shows the page like the plain blit where the watermark is black
// (transparent), and the search hits inverted; the page image itself is left unchanged.
TEST(Render, WatermarkBlackIsTransparentAndHitsAreInverted) {
  App app;
  ASSERT_EQ(app.open("latin.pdf"), 0);
  const int W = 900, H = 1100;
  WIN_SetWinSize(app.h(), W, H);
  WIN_ShowPage(app.h());
  vg::HDC plain = vg::CreateSurfaceDC(W, H);
  WIN_Blit(app.h(), plain, 0, nullptr, nullptr, nullptr);

  vg::HDC mark = vg::CreateSurfaceDC(2 * W, 2 * H);
  vg::HBRUSH black = vg::CreateSolidBrush(vg::RGB(0, 0, 0));
  vg::HBRUSH blue = vg::CreateSolidBrush(vg::RGB(0, 0, 255));
  vg::RECT all{0, 0, 2 * W, 2 * H};
  vg::FillRect(mark, &all, black);
  int l, t, r, b;
  WIN_PdfRect(app.h(), &l, &t, &r, &b);
  // Lands on (l+100, t+300)-(l+120, t+320) of the target: white paper.
  vg::RECT patch{W + l + 100, H + t + 300, W + l + 120, H + t + 320};
  vg::FillRect(mark, &patch, blue);

  pdfapp_t* a = app.rec();
  a->hit_count = 1;
  a->hit_bbox[0] = fz_make_rect(72, 60, 120, 75);  // page space
  const std::vector<unsigned char> before(fz_pixmap_samples(a->ctx, a->image),
                                          fz_pixmap_samples(a->ctx, a->image) +
                                              fz_pixmap_stride(a->ctx, a->image) * fz_pixmap_height(a->ctx, a->image));
  vg::HDC wm = vg::CreateSurfaceDC(W, H);
  vg::BITMAPINFO info{};
  WIN_blitEx_WaterMark(app.h(), wm, mark, W, H, 0, &info, nullptr, nullptr);
  EXPECT_EQ(info.bmiHeader.biWidth, fz_pixmap_width(a->ctx, a->image));
  EXPECT_EQ(info.bmiHeader.biHeight, -fz_pixmap_height(a->ctx, a->image));
  const std::vector<unsigned char> after(fz_pixmap_samples(a->ctx, a->image),
                                         fz_pixmap_samples(a->ctx, a->image) +
                                             fz_pixmap_stride(a->ctx, a->image) * fz_pixmap_height(a->ctx, a->image));
  EXPECT_EQ(before, after);

  const Surface sp = surface(plain), sw = surface(wm);
  // The hit (72,60)-(120,75) at 96 dpi: pixels (96,80)-(160,100) of the image.
  const int hx = l + 130, hy = t + 90;
  EXPECT_EQ(vg::GetRValue(sw.at(hx, hy)), 255 - vg::GetRValue(sp.at(hx, hy)));
  const int ox = l + 300, oy = t + 700;
  EXPECT_EQ(sw.at(ox, oy), sp.at(ox, oy));
  // Inside the blue patch the page colour (white) is ANDed with blue; next to it the page.
  EXPECT_EQ(sp.at(l + 110, t + 310), vg::RGB(255, 255, 255));
  EXPECT_EQ(sw.at(l + 110, t + 310), vg::RGB(0, 0, 255));
  EXPECT_EQ(sw.at(l + 121, t + 310), vg::RGB(255, 255, 255));
  for (vg::HDC d : {plain, mark, wm}) vg::DeleteDC(d);
  vg::DeleteObject(black);
  vg::DeleteObject(blue);
}

// View options and odd resolutions: grey, invert and tint change the drawn page as they
// say; a resolution of 0 or below draws nothing and never crashes the blit.
TEST(Render, ViewOptionsAndOddResolutions) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  WIN_SetWinSize(app.h(), 900, 1200);
  WIN_ShowPage(app.h());
  pdfapp_t* a = app.rec();
  int r, g, b;
  image_rgb(a, 100, 60, &r, &g, &b);  // inside the red block
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  WIN_OnKey(app.h(), 'i', 0);
  image_rgb(a, 100, 60, &r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
  WIN_OnKey(app.h(), 'i', 0);
  WIN_OnKey(app.h(), 'C', 0);
  image_rgb(a, 400, 600, &r, &g, &b);  // paper takes the tint colour
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 250);
  EXPECT_EQ(b, 240);
  image_rgb(a, 100, 60, &r, &g, &b);  // red stays red
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  WIN_OnKey(app.h(), 'C', 0);
  WIN_OnKey(app.h(), 'c', 0);
  EXPECT_EQ(fz_pixmap_components(a->ctx, a->image), 2);
  vg::HDC dc = vg::CreateSurfaceDC(900, 1200);
  WIN_Blit(app.h(), dc, 0, nullptr, nullptr, nullptr);
  int l, t, rr, bb;
  WIN_PdfRect(app.h(), &l, &t, &rr, &bb);
  const vg::COLORREF c = vg::GetPixel(dc, l + 100, t + 60);
  EXPECT_EQ(vg::GetRValue(c), vg::GetGValue(c));
  EXPECT_EQ(vg::GetGValue(c), vg::GetBValue(c));
  for (int res : {0, -50}) {
    EXPECT_EQ(WIN_SetResolution(app.h(), res), 0);
    EXPECT_EQ(a->resolution, res);
    WIN_ShowPage(app.h());
    WIN_Blit(app.h(), dc, 0, nullptr, nullptr, nullptr);
    WIN_blitEx_WaterMark(app.h(), dc, dc, 10, 10, 0, nullptr, nullptr, nullptr);
  }
  vg::DeleteDC(dc);
}

namespace {

// Page images drawn so far, as the simple log records them.
int draws() {
  const std::string text = vtest::read_file(vemo_log_get_path());
  int n = 0;
  for (size_t at = text.find("pdfapp_showpage draw"); at != std::string::npos;
       at = text.find("pdfapp_showpage draw", at + 1))
    ++n;
  return n;
}

}  // namespace

// Opening draws nothing; the page is drawn once, at the page and resolution the caller asks
// for, when it is shown or its image is first read; a page jump draws once.
TEST(Render, DrawsOnDemandOnceAtTheViewAsked) {
  const std::string doc = vtest::fresh_name("pages") + ".pdf";
  vfix::Page page;
  page.w = 595;
  page.h = 842;
  vfix::write_pages(doc, std::vector<vfix::Page>(200, page));
  const std::string bytes = vtest::read_file(doc);
  void* h0 = nullptr;
  ASSERT_EQ(WIN_Open(&h0), 0);  // the viewer's open, which starts the simple log
  auto* rec = static_cast<pdfapp_t*>(h0);
  int base = draws();
  // The road of render_page: page 200 at 150 dpi.
  ASSERT_EQ(WIN_OpenStream(h0, bytes.data(), static_cast<int>(bytes.size())), 0);
  EXPECT_EQ(draws(), base);
  WIN_SetWinSize(h0, 1, 1);
  WIN_GoPosition(h0, 200, 0, 1.0f, 0);
  EXPECT_EQ(draws(), base);
  WIN_SetResolution(h0, 150);
  WIN_ShowPage(h0);
  int w = 0, h = 0;
  WIN_GetImageWH(h0, &w, &h);
  WIN_SetWinSize(h0, w, h);
  WIN_ShowPage(h0);
  EXPECT_EQ(draws(), base + 1);
  EXPECT_EQ(WIN_GetPageNum(h0), 200);
  EXPECT_EQ(w, 1240);
  EXPECT_EQ(h, 1755);

  // A reader of the image after the open gets it drawn at the view of the open (96 dpi).
  base = draws();
  ASSERT_EQ(WIN_OpenStream(h0, bytes.data(), static_cast<int>(bytes.size())), 0);
  EXPECT_EQ(rec->image, nullptr);
  w = h = 0;
  WIN_GetImageWH(h0, &w, &h);
  EXPECT_EQ(w, 794);
  EXPECT_EQ(h, 1123);
  EXPECT_EQ(draws(), base + 1);
  EXPECT_NE(rec->image, nullptr);

  // Jumps by key and by number each draw once, when the page is painted.
  vg::HDC dc = vg::CreateSurfaceDC(w, h);
  for (const int to : {7, 150, 1}) {
    base = draws();
    WIN_GoPosition(h0, to, 0, 1.0f, 0);
    pdfapp_onkey(rec, 'j', 0);
    WIN_Blit(h0, dc, 0, nullptr, nullptr, nullptr);
    WIN_Blit(h0, dc, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(draws(), base + 1) << to;
    EXPECT_EQ(WIN_GetPageNum(h0), to + 1);
  }
  vg::DeleteDC(dc);

  // Converting a point (as sealing by coordinate does) reads where the image lies, not the
  // image: nothing is drawn, and the answers are those of the drawn page.
  vfix::Page turned = page;
  turned.rotate = 90;
  turned.x0 = 40;
  turned.y0 = 30;
  const std::string turned_doc = vtest::fresh_name("turned") + ".pdf";
  vfix::write_pages(turned_doc, {turned});
  const std::string turned_bytes = vtest::read_file(turned_doc);
  float before[4] = {}, after[4] = {};
  for (float* out : {before, after}) {
    if (out == before) {
      ASSERT_EQ(WIN_OpenStream(h0, turned_bytes.data(), static_cast<int>(turned_bytes.size())), 0);
      base = draws();
    }
    PDF_Client_Coodinate_Trans(h0, 100, 200, &out[0], &out[1], 0, 0);
    PDF_Client_Coodinate_Scale(h0, 100, 200, &out[2], &out[3]);
    if (out == before) {
      EXPECT_EQ(draws(), base);
      WIN_GetImageWH(h0, &w, &h);  // the first reader of the image draws it
      EXPECT_EQ(draws(), base + 1);
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(before[i], after[i]) << i;
  EXPECT_FLOAT_EQ(before[1], 842 + 30 - 200.0f);  // y from the top of the box, in PDF units
  WIN_Close(h0);
}
