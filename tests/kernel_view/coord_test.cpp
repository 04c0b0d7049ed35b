// Conversions between window, page space and PDF user space; positions and page sizes.
#include "view_env.h"

using vtest::App;

namespace {

// Writes a one-page PDF whose media box starts at (x0, y0) and opens it. The ASSERT leaves only
// this helper when opening fails, so the calling test still runs on.
void open_box(App& app, float x0, float y0, float w, float h, int rotate = 0) {
  const std::string doc = vtest::fresh_name("box") + ".pdf";
  vfix::Page p;
  p.x0 = x0;
  p.y0 = y0;
  p.w = w;
  p.h = h;
  p.rotate = rotate;
  vfix::write_pages(doc, {p});
  ASSERT_EQ(PDF_Client_OpenFile(app.h(), vtest::u16(doc).c_str(), vtest::u16(doc).c_str()), 0);
}

struct Pt {
  float x, y;
};

Pt trans(void* app, float x, float y, int code, int flag, int form = 0) {
  // The outputs start at -1, so a call that writes nothing fails the comparison.
  Pt out{-1, -1};
  if (form == 0) PDF_Client_Coodinate_Trans(app, x, y, &out.x, &out.y, code, flag);
  if (form == 1) PDF_Client_Coodinate_TransEx(app, x, y, &out.x, &out.y, code, flag);
  if (form == 2) WIN_Client_Coodinate_Trans(app, x, y, &out.x, &out.y, code, flag);
  return out;
}

}  // namespace

TEST(Coordinates, ScaleThroughTheViewTransform) {
  App app;
  open_box(app, 0, 0, 612, 792);
  Pt p{};
  WIN_SetResolution(app.h(), 72);
  WIN_ShowPage(app.h());
  PDF_Client_Coodinate_Scale(app.h(), 100, 200, &p.x, &p.y);
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, 200);
  WIN_SetResolution(app.h(), 144);
  WIN_ShowPage(app.h());
  // At 144 dpi a point is two pixels, so window (100, 200) goes back to page (50, 100).
  PDF_Client_Coodinate_Scale(app.h(), 100, 200, &p.x, &p.y);
  EXPECT_FLOAT_EQ(p.x, 50);
  EXPECT_FLOAT_EQ(p.y, 100);
  // View rotation 90: the image origin is (-1584, 0) for this page at 144 dpi.
  WIN_RotateAdd(app.h());
  EXPECT_EQ(fz_pixmap_x(app->ctx, app->image), -1584);
  // The rotated image spans x from -1584 to 0. Window x 1360 becomes 1360 - 1584 = -224, which
  // gives page y 224 / 2 = 112, and window y 100 gives page x 50.
  PDF_Client_Coodinate_Scale(app.h(), 1360, 100, &p.x, &p.y);
  EXPECT_FLOAT_EQ(p.x, 50);
  EXPECT_FLOAT_EQ(p.y, 112);
  // A null record leaves preset outputs alone.
  p = {7, 8};
  PDF_Client_Coodinate_Scale(nullptr, 1, 2, &p.x, &p.y);
  PDF_Client_Coodinate_Trans(nullptr, 1, 2, &p.x, &p.y, 0, 0);
  EXPECT_FLOAT_EQ(p.x, 7);
  EXPECT_FLOAT_EQ(p.y, 8);
}

TEST(Coordinates, TransTables) {
  App app;
  open_box(app, 0, 0, 612, 792);
  struct Case {
    int form, code, flag;
    float x, y, wx, wy;
  };
  // With flag 0, code 0 flips y (792 - 200 = 592), code 2 flips x (612 - 100 = 512) and code 3
  // swaps and flips both (612 - 200 = 412, 792 - 100 = 692). Code 1 swaps the axes; forms 0 and 2
  // also cut 100.7 to 100, while form 1 keeps the fraction. Form 2 passes codes 2 and 3 through
  // unchanged, and code 7 changes nothing.
  const Case cases[] = {
      {0, 0, 0, 100, 200, 100, 592},     {0, 0, 1, 100, 200, 100, 200},   {0, 1, 0, 100.7f, 200.2f, 200.2f, 100},
      {0, 1, 1, 100.7f, 200.2f, 200.2f, 100}, {1, 1, 1, 100.7f, 200.2f, 200.2f, 100.7f},
      {0, 2, 0, 100, 200, 512, 200},     {0, 3, 0, 100, 200, 412, 692},   {0, 3, 1, 100, 200, 200, 100},
      {0, 7, 0, 100, 200, 100, 200},     {1, 7, 1, 100, 200, 100, 200},   {2, 2, 0, 100, 200, 100, 200},
      {2, 3, 0, 100, 200, 100, 200},     {2, 0, 0, 100, 200, 100, 592},   {2, 1, 0, 100.7f, 200.2f, 200.2f, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("form " + std::to_string(c.form) + " code " + std::to_string(c.code) + " flag " +
                 std::to_string(c.flag));
    const Pt p = trans(app.h(), c.x, c.y, c.code, c.flag, c.form);
    EXPECT_FLOAT_EQ(p.x, c.wx);
    EXPECT_FLOAT_EQ(p.y, c.wy);
  }
  App other;
  open_box(other, 10, 20, 612, 792);
  // With the box at (10, 20), form 1 adds the left edge to x (100 + 10). Both forms flip y at the
  // top edge: 20 + 792 - 200 = 612.
  Pt ex = trans(other.h(), 100, 200, 0, 0, 1);
  EXPECT_FLOAT_EQ(ex.x, 110);
  EXPECT_FLOAT_EQ(ex.y, 612);
  Pt plain = trans(other.h(), 100, 200, 0, 0, 0);
  EXPECT_FLOAT_EQ(plain.x, 100);
  EXPECT_FLOAT_EQ(plain.y, 612);
}

TEST(Coordinates, ExportPositionAndPageSize) {
  App app;
  open_box(app, 0, 0, 595, 842);
  WIN_SetWinSize(app.h(), 700, 900);
  WIN_SetResolution(app.h(), 72);
  WIN_ShowPage(app.h());
  int l, t, r, b;
  WIN_PdfRect(app.h(), &l, &t, &r, &b);
  // The page must have a margin at its left, so that window x 0 further down lies outside it.
  ASSERT_GT(l, 0);
  float x = 0, y = 0;
  ASSERT_EQ(WIN_ExportPosition(app.h(), static_cast<float>(l), static_cast<float>(t), &x, &y), 0);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 842);
  ASSERT_EQ(WIN_ExportPosition(app.h(), l + 100.0f, t + 42.0f, &x, &y), 0);
  EXPECT_FLOAT_EQ(x, 100);
  EXPECT_FLOAT_EQ(y, 800);
  EXPECT_EQ(WIN_ExportPosition(app.h(), 0, 5, &x, &y), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(WIN_ExportPosition(nullptr, 5, 5, &x, &y), VEMO_ERR_ARGUMENT);

  App rotated;
  open_box(rotated, 0, 0, 595.28f, 841.89f, 90);
  int w = 0, h = 0;
  // The size ignores the page's rotation and drops the fraction: 841.89 gives 841. Page numbers
  // start at 1.
  EXPECT_EQ(Win_GetPageSize(rotated.h(), 1, &w, &h), 0);
  EXPECT_EQ(w, 595);
  EXPECT_EQ(h, 841);
  EXPECT_EQ(Win_GetPageSize(rotated.h(), 0, &w, &h), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(Win_GetPageSize(rotated.h(), 2, &w, &h), VEMO_ERR_PAGE);
  // On a page rotated by 90 degrees the flip uses the media box's right edge.
  WIN_SetWinSize(rotated.h(), 1000, 1000);
  WIN_SetResolution(rotated.h(), 72);
  WIN_ShowPage(rotated.h());
  WIN_PdfRect(rotated.h(), &l, &t, &r, &b);
  ASSERT_EQ(WIN_ExportPosition(rotated.h(), l + 10.0f, t + 20.0f, &x, &y), 0);
  EXPECT_NEAR(x, 10, 1e-3);
  EXPECT_NEAR(y, 595.28f - 20, 1e-3);
}

TEST(Coordinates, ImageSizeOfTheFirstPageAndOffsets) {
  App app;
  ASSERT_EQ(app.open("rotations.pdf"), 0);
  ASSERT_EQ(PDF_Client_Seal_GetCount(app.h()), 0);  // fills the page heights
  int w = 0, h = 0, off = -1;
  pdfapp_gotopage(app.rec(), 5);
  // Page 5 is the 300-point square. The offset of page 3 is the height of the two pages before it
  // times r: (450 + 450) * 2 = 1800.
  WIN_GetImageWHEx(app.h(), &w, &h, &off, 3);
  EXPECT_EQ(w, 800);  // the first page's size, whatever page is current
  EXPECT_EQ(h, 600);
  // r = 600 / 300 (current page's height); pages 1 and 2 are 450 high.
  EXPECT_EQ(off, 1800);
  WIN_GetImageWHEx(app.h(), &w, &h, &off, 1);
  EXPECT_EQ(off, 0);
  WIN_GetImageWHEx(app.h(), &w, &h, &off, 99);
  EXPECT_EQ(off, 0);
}
