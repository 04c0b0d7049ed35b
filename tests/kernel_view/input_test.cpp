// Scripted key, wheel and mouse sequences through the input exports.
#include "view_env.h"

using vtest::App;

namespace {

void keys(void* app, const std::string& seq) {
  for (char c : seq) WIN_OnKey(app, static_cast<unsigned char>(c), 0);
}

}  // namespace

TEST(Input, KeySequencesMovePages) {
  struct Case {
    const char* doc;
    const char* seq;
    int page;
  };
  const Case cases[] = {
      {"outline.pdf", "12g", 12},   {"outline.pdf", "12xg", 1},  {"five.pdf", "99\n", 5},
      {"five.pdf", "G ", 5},        {"five.pdf", ",", 1},        {"five.pdf", "3g4g", 4},
      {"five.pdf", "3gt", 1},       {"five.pdf", "3g2m5g2t", 3}, {"five.pdf", "..", 3},
      {"five.pdf", "2 ", 3},        {"five.pdf", "G2b", 3},      {"outline.pdf", ">", 11},
      {"outline.pdf", "G<", 2},     {"five.pdf", "99999999999999999999999g", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " " + c.seq);
    App app;
    ASSERT_EQ(app.open(c.doc), 0);
    WIN_SetWinSize(app.h(), 900, 1200);
    keys(app.h(), c.seq);
    EXPECT_EQ(WIN_GetPageNum(app.h()), c.page);
    EXPECT_EQ(app->numberlen, 0);
  }
}

// "," on page 1 keeps the view where it was; "j" on a page that fits goes to the next
// page's top, "k" to the previous page's bottom.
TEST(Input, PanKeys) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  WIN_SetWinSize(app.h(), 800, 500);
  WIN_ShowPage(app.h());
  app->pany = -300;
  pdfapp_panview(app.rec(), app->panx, app->pany);
  keys(app.h(), ",");
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);
  EXPECT_EQ(app->pany, -300);
  keys(app.h(), "j");  // taller than the window: scrolls by a tenth of the image
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);
  EXPECT_EQ(app->pany, -300 - 1056 / 10);
  WIN_SetWinSize(app.h(), 1000, 1200);
  WIN_ShowPage(app.h());
  keys(app.h(), "j");
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  keys(app.h(), "k");
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);
}

TEST(Input, ZoomKeysAndControlWheel) {
  EXPECT_EQ(pdfapp_zoom_in(216), 288);
  EXPECT_EQ(pdfapp_zoom_in(288), 288);
  EXPECT_EQ(pdfapp_zoom_in(100), 120);
  EXPECT_EQ(pdfapp_zoom_out(24), 18);
  EXPECT_EQ(pdfapp_zoom_out(18), 18);
  EXPECT_EQ(pdfapp_zoom_out(300), 18);
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  WIN_SetWinSize(app.h(), 800, 600);
  keys(app.h(), "+");
  EXPECT_EQ(app->resolution, 120);
  keys(app.h(), "--");
  EXPECT_EQ(app->resolution, 72);
  struct Case {
    int start, button, want;
  };
  const Case cases[] = {{72, 4, 54}, {72, 5, 96}, {216, 5, 288}, {300, 5, 288}, {300, 4, 18}};
  for (const Case& c : cases) {
    WIN_SetResolution(app.h(), c.start);
    WIN_OnMouse(app.h(), 0, 0, c.button, 4, 1);
    EXPECT_EQ(app->resolution, c.want) << c.start << " button " << c.button;
  }
}

// Scroll states and page changes of the three wheel variants at the page edges.
TEST(Input, WheelEdgesAndScrollState) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  WIN_SetWinSize(app.h(), 800, 400);
  WIN_ShowPage(app.h());
  EXPECT_EQ(WIN_GetScrollState(app.h()), 0);
  EXPECT_EQ(WIN_GetScrollState(nullptr), VEMO_ERR_ARGUMENT);
  const int h = 1056;
  WIN_OnMouse(app.h(), 0, 0, 5, 0, 1);  // down inside the page
  EXPECT_EQ(app->pany, -20);
  EXPECT_EQ(WIN_GetScrollState(app.h()), 3);
  WIN_OnMouse(app.h(), 0, 0, 4, 0, 1);
  WIN_OnMouse(app.h(), 0, 0, 4, 0, 1);  // up at the top edge of page 1: no page before it
  EXPECT_EQ(WIN_GetScrollState(app.h()), 1);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);

  // At the bottom edge: the plain wheel goes to the next page's top ...
  pdfapp_panview(app.rec(), 0, 400 - h);
  WIN_OnMouse(app.h(), 0, 0, 5, 0, 1);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  EXPECT_EQ(app->pany, 0);
  EXPECT_EQ(WIN_GetScrollState(app.h()), 2);
  // ... the Ex wheel never changes the page ...
  pdfapp_panview(app.rec(), 0, 400 - h);
  WIN_OnMouseEx(app.h(), 0, 0, 5, 0, 1, 1.0f);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  EXPECT_EQ(app->pany, 400 - h);
  EXPECT_EQ(WIN_GetScrollState(app.h()), 2);
  WIN_OnMouseEx(app.h(), 0, 0, 4, 0, 1, 2.0f);
  EXPECT_EQ(app->pany, 400 - h + 66);
  // ... and the New wheel changes pages without touching the scroll state.
  pdfapp_panview(app.rec(), 0, 0);
  app->scroll_state = 0;
  WIN_OnMouseNew(app.h(), 0, 0, 4, 0, 1, 1.0f);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);
  EXPECT_EQ(app->pany, 400 - h);  // the previous page shows its bottom
  EXPECT_EQ(WIN_GetScrollState(app.h()), 0);

  // The last page's bottom edge keeps the page.
  keys(app.h(), "G");
  pdfapp_panview(app.rec(), 0, 400 - h);
  WIN_OnMouse(app.h(), 0, 0, 5, 0, 1);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 5);
  EXPECT_EQ(app->pany, 400 - h);
  EXPECT_EQ(WIN_GetScrollState(app.h()), 2);
  // Closing resets the scroll state.
  WIN_CloseFile(app.h());
  EXPECT_EQ(WIN_GetScrollState(app.h()), 0);
}

// Dragging: a right drag leaves the selection; a left drag 41 pixels past the page top goes
// to the previous page and shows its bottom.
TEST(Input, DragsSelectAndFlipPages) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  WIN_SetWinSize(app.h(), 600, 500);
  WIN_ShowPage(app.h());
  ASSERT_EQ(app->panx, 0);
  ASSERT_EQ(app->pany, 0);
  WIN_OnMouse(app.h(), 10, 10, 3, 0, 1);
  WIN_OnMouse(app.h(), 50, 40, 3, 0, 0);
  WIN_OnMouse(app.h(), 50, 40, 3, 0, -1);
  EXPECT_EQ(app->iscopying, 0);
  EXPECT_FLOAT_EQ(app->selr.x0, 10);
  EXPECT_FLOAT_EQ(app->selr.y0, 10);
  EXPECT_FLOAT_EQ(app->selr.x1, 50);
  EXPECT_FLOAT_EQ(app->selr.y1, 40);

  keys(app.h(), "2g");
  ASSERT_EQ(WIN_GetPageNum(app.h()), 2);
  ASSERT_EQ(app->pany, 0);
  WIN_OnMouse(app.h(), 300, 300, 1, 0, 1);
  WIN_OnMouse(app.h(), 300, 320, 1, 0, 0);  // 20 past the top
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  WIN_OnMouse(app.h(), 300, 341, 1, 0, 0);  // 41 in all
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);
  EXPECT_EQ(app->pany, 500 - 1056);
  WIN_OnMouse(app.h(), 300, 341, 1, 0, -1);
  EXPECT_EQ(app->ispanning, 0);
}

// Pressing on a signature field focuses it; pressing on a text field or check box only
// drops the previous focus. No field value changes.
TEST(Input, PointerFocusesSignatureFieldsOnly) {
  App app;
  ASSERT_EQ(app.open("form.pdf"), 0);
  WIN_SetWinSize(app.h(), 816, 1056);
  WIN_ShowPage(app.h());
  ASSERT_EQ(app->panx, 0);
  WIN_OnMouse(app.h(), 180, 350, 1, 0, 1);  // EmptySig
  ASSERT_NE(app->focus_obj, nullptr);
  EXPECT_STREQ(pdf_dict_get_text_string(app->ctx, app->focus_obj, PDF_NAME(T)), "EmptySig");
  EXPECT_EQ(app->hot_state, 1);
  WIN_OnMouse(app.h(), 180, 350, 1, 0, -1);
  EXPECT_EQ(app->hot_state, 0);
  EXPECT_NE(app->focus_obj, nullptr);
  WIN_OnMouse(app.h(), 500, 510, 1, 0, 1);  // the parallel field (kind 8)
  ASSERT_NE(app->focus_obj, nullptr);
  EXPECT_STREQ(pdf_dict_get_text_string(app->ctx, app->focus_obj, PDF_NAME(T)), "Parallel");
  WIN_OnMouse(app.h(), 200, 700, 1, 0, 1);  // the text field
  EXPECT_EQ(app->focus_obj, nullptr);
  EXPECT_FALSE(pdf_has_unsaved_changes(app->ctx, pdfapp_pdf(app.rec())));
}

TEST(Input, GoPositionAndNullApps) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  WIN_SetWinSize(app.h(), 800, 500);
  WIN_ShowPage(app.h());
  WIN_GoPosition(app.h(), 3, 1100, 2.0f, 100);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 3);
  EXPECT_EQ(app->pany, -500);  // (100 - 1100) / 2
  WIN_GoPosition(app.h(), 3, 100, 2.0f, 500);
  EXPECT_EQ(app->pany, 0);  // 200 is clamped to the page top
  WIN_GoPosition(app.h(), -3, 0, 1.0f, 0);  // the minus sign zooms out first
  EXPECT_EQ(app->resolution, 72);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 3);
  WIN_OnKey(nullptr, 'g', 0);
  WIN_OnMouse(nullptr, 0, 0, 1, 0, 1);
  WIN_OnMouseEx(nullptr, 0, 0, 1, 0, 1, 1.0f);
  EXPECT_EQ(WIN_SetResolution(nullptr, 5), VEMO_ERR_NO_APP_RES);
  EXPECT_EQ(WIN_GetPageCount(nullptr), 0);
}

TEST(Input, PanClampAndReloadKeepsTheView) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);  // 816 x 1056 pixels at 96 dpi
  WIN_SetWinSize(app.h(), 800, 500);
  WIN_ShowPage(app.h());
  struct Case {
    int x, y, wx, wy;
  };
  const Case cases[] = {{10, 10, 0, 0}, {-100, -2000, -16, -556}, {-5, -300, -5, -300}};
  for (const Case& c : cases) {
    pdfapp_panview(app.rec(), c.x, c.y);
    EXPECT_EQ(app->panx, c.wx);
    EXPECT_EQ(app->pany, c.wy);
  }
  WIN_SetWinSize(app.h(), 900, 1200);
  pdfapp_panview(app.rec(), -50, -50);
  EXPECT_EQ(app->panx, 42);  // a smaller image is centred
  EXPECT_EQ(app->pany, 72);
  // A reload clamps a stored resolution into 18..1152 and keeps page and rotation.
  WIN_OnKey(app.h(), '2', 0);
  WIN_OnKey(app.h(), 'g', 0);
  WIN_RotateAdd(app.h());
  app->resolution = 10;
  WIN_OnKey(app.h(), 'r', 0);
  EXPECT_EQ(app->resolution, 18);
  EXPECT_EQ(app->rotate, 90);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  EXPECT_FALSE(WIN_IsClose(app.h()));
}
