// Batch, same-seal and paging seals on a ten-page document of mixed sizes and rotations:
// where the pictures land (mutool draw pixels, the annotations' own rectangles), that one
// signature covers them (pdfsig), and that a failure leaves nothing behind.
#include "batch_env.h"
#include "paging_slices.h"
#include "seal_records.h"

#include <algorithm>
#include <functional>

namespace {

using bx::SealEnv;

// Runs of non-white pixels along row y: (first x, last x).
std::vector<std::pair<int, int>> coloured_runs(const bx::Image& im, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < im.w; ++x) {
    const bool ink = !bx::near(im.at(x, y), {255, 255, 255}, 20);
    if (ink && (runs.empty() || runs.back().second != x - 1))
      runs.push_back({x, x});
    else if (ink)
      runs.back().second = x;
  }
  return runs;
}

// The slice plan of the sequence layout, against worked examples.
TEST(PagingPlan, SequenceLayoutSpreadsTheRestOfThePicture) {
  struct Case {
    int s, E, A;
    std::vector<std::pair<float, float>> slices;  // start, end in percent
  };
  const Case cases[] = {
      // 80 % over 4 pages: 20 % each.
      {1, 5, 20, {{20, 40}, {40, 60}, {60, 80}, {80, 100}}},
      // 80 % over 10 pages: 10 % steps, then the picture starts again.
      {1, 11, 20, {{20, 30}, {30, 40}, {40, 50}, {50, 60}, {60, 70}, {70, 80}, {80, 90}, {90, 100}, {0, 20}, {20, 100}}},
      // The end page lowered onto the start page: nothing after the first page.
      {3, 3, 30, {}},
      {4, 3, 30, {}},
  };
  for (const Case& c : cases) {
    auto plan = vemo_paging_sequence_plan(c.s, c.E, c.A);
    ASSERT_EQ(plan.size(), c.slices.size()) << "s=" << c.s << " E=" << c.E;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].page_index, c.s + static_cast<int>(i));
      EXPECT_NEAR(plan[i].start, c.slices[i].first, 1e-3) << i;
      EXPECT_NEAR(plan[i].start + plan[i].width, c.slices[i].second, 1e-3) << i;
    }
  }
}

class Batch : public SealEnv {
 protected:
  void SetUp() override {
    SealEnv::SetUp();
    src = path("ten.pdf");
    bx::make_pdf(ctx, src, bx::ten_pages());
    gif = bx::band_gif(200, 100);
  }
  std::string src;
  std::vector<unsigned char> gif;
};

TEST_F(Batch, PictureOnEveryPageOfTheRangeUnderOneSignature) {
  const std::string out = path("batch.pdf");
  pdfapp_t* app = open_file(src, out);
  // Page space point (150, 120): the same place on every page as shown, whatever its size
  // and rotation.
  ASSERT_EQ(PDF_Client_BatchSealByCoordinateEx(app, 1, 20, 3, 150, 120, 2, gif.data(), static_cast<int>(gif.size())),
            0);
  EXPECT_TRUE(boxes.empty()) << "the Ex member only logs";
  ASSERT_EQ(write(app), 0);

  const std::string sig = pdfsig(out);
  EXPECT_EQ(count(sig, "Signature is Valid"), 1) << sig;
  EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
  std::string q;
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &q), 0) << q;

  auto annots = bx::annots_of(ctx, out);
  ASSERT_EQ(annots.size(), 10u);
  for (const auto& a : annots) {
    EXPECT_EQ(a.subtype, a.page == 2 ? "Widget" : "VEMO:Inform") << a.page;
    EXPECT_NEAR(a.centre_shown.x, 150, 0.5) << "page " << a.page + 1;
    EXPECT_NEAR(a.centre_shown.y, 120, 0.5) << "page " << a.page + 1;
    // The picture is drawn there, upright as shown: its first colour band on the left.
    bx::Image im = bx::render(out, a.page, dir);
    EXPECT_TRUE(bx::near(im.at(150, 120), bx::band_colour(2))) << "page " << a.page + 1;
    const float half = (a.page == 2 || a.page == 4 || a.page == 6) ? std::abs(a.rect.y1 - a.rect.y0) / 2
                                                                     : std::abs(a.rect.x1 - a.rect.x0) / 2;
    EXPECT_TRUE(bx::near(im.at(static_cast<int>(150 - half + 4), 120), bx::band_colour(0))) << "page " << a.page + 1;
    EXPECT_TRUE(bx::near(im.at(static_cast<int>(150 + half - 4), 120), bx::band_colour(4))) << "page " << a.page + 1;
  }
}

TEST_F(Batch, SignPageOutsideTheDocumentIsRefusedBeforeAnyMessage) {
  pdfapp_t* app = open_file(src, path("out.pdf"));
  EXPECT_EQ(PDF_Client_BatchSealByCoordinateEx(app, 1, 20, 12, 100, 100, 2, gif.data(), static_cast<int>(gif.size())),
            -2015);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(count_in_memory(app, "VEMO:Inform"), 0);
}

TEST_F(Batch, FailureInTheMiddleOfTheRangeLeavesNothingBehind) {
  auto pages = bx::ten_pages();
  pages[5].rotate = 350;  // not a quarter turn
  bx::make_pdf(ctx, src, pages);
  pdfapp_t* app = open_file(src, path("out.pdf"));
  EXPECT_EQ(PDF_Client_BatchSealByCoordinateEx(app, 1, 10, 2, 100, 100, 2, gif.data(), static_cast<int>(gif.size())),
            -2009);
  EXPECT_EQ(count_in_memory(app, "VEMO:Inform"), 0);
  EXPECT_EQ(count_in_memory(app, "Widget"), 0);
  // Paging over the same page fails at its slice and leaves no slice either.
  EXPECT_EQ(PDF_Client_PagingSealEx(app, 1, 8, 20, 50, 0, 0, gif.data(), static_cast<int>(gif.size())), -2025);
  EXPECT_EQ(count_in_memory(app, "VEMO:Inform"), 0);
  EXPECT_EQ(count_in_memory(app, "Widget"), 0);
  // A seal after the failures is written as a consistent, valid update.
  ASSERT_EQ(PDF_Client_BatchSealByCoordinateEx(app, 1, 4, 2, 100, 100, 2, gif.data(), static_cast<int>(gif.size())), 0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(path("out.pdf")), "Signature is Valid"), 1);
  std::string q;
  EXPECT_EQ(fx::run("qpdf --check '" + path("out.pdf") + "'", &q), 0) << q;
  EXPECT_EQ(bx::annots_of(ctx, path("out.pdf")).size(), 4u);
}

TEST_F(Batch, SameSealListsOneWidgetOnEveryPageOfTheRange) {
  const std::string out = path("same.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_BatchSameSealByCoordinateEx(app, 2, 5, 200, 200, 2, gif.data(), static_cast<int>(gif.size())),
            0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  auto annots = bx::annots_of(ctx, out);
  ASSERT_EQ(annots.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(annots[static_cast<size_t>(i)].page, i + 1);
  EXPECT_EQ(std::string(annots[0].name), annots[3].name);
}

// Every batch member, file, caller-picture and window forms alike, seals the range it was given
// with the picture it was given: the pages that carry objects, the page of the signature, the
// signature's size (the picture's pixels at the record's resolution and picture DPI), one
// signature that pdfsig finds valid and a file qpdf finds sound.
TEST_F(Batch, EveryMemberSealsItsRangeWithItsPicture) {
  // The device's seal picture is a GIF: its size is in its header.
  int dev_len = 0;
  ASSERT_EQ(GetSealInfo(nullptr, &dev_len), 0);
  std::vector<unsigned char> dev(static_cast<size_t>(dev_len) + 1);
  ASSERT_EQ(GetSealInfo(dev.data(), &dev_len), 0);
  ASSERT_GE(dev_len, 10);
  ASSERT_EQ(std::string(dev.begin(), dev.begin() + 3), "GIF");
  const int dev_w = dev[6] | dev[7] << 8, dev_h = dev[8] | dev[9] << 8;
  ASSERT_NE(dev_w, 200) << "the device picture must differ from the caller's";

  const unsigned char* g = gif.data();
  const int n = static_cast<int>(gif.size());
  enum Kind { kBatch, kSame, kPaging };
  struct Case {
    const char* name;
    bool window;
    Kind kind;
    bool device;  // the device's picture (else the caller's 200 x 100)
    std::function<int(pdfapp_t*)> seal;
  };
  // Batch: pages 5..7, signature on page 6; same seal and paging: pages 6..8 (page 6 upright,
  // its neighbours turned).
  const Case cases[] = {
      {"PDF_Client_BatchSealByCoordinate", false, kBatch, true,
       [&](pdfapp_t* a) { return PDF_Client_BatchSealByCoordinate(a, 5, 7, 6, 150, 120, 2); }},
      {"PDF_Client_BatchSealByCoordinateEx", false, kBatch, false,
       [&](pdfapp_t* a) { return PDF_Client_BatchSealByCoordinateEx(a, 5, 7, 6, 150, 120, 2, g, n); }},
      {"WIN_BatchSealByCoordinate", true, kBatch, false,
       [&](pdfapp_t* a) { return WIN_BatchSealByCoordinate(a, g, n, 5, 7, 6, 150, 120, 2); }},
      {"PDF_Client_BatchSameSealByCoordinate", false, kSame, true,
       [&](pdfapp_t* a) { return PDF_Client_BatchSameSealByCoordinate(a, 6, 8, 150, 120, 2); }},
      {"PDF_Client_BatchSameSealByCoordinateEx", false, kSame, false,
       [&](pdfapp_t* a) { return PDF_Client_BatchSameSealByCoordinateEx(a, 6, 8, 150, 120, 2, g, n); }},
      {"WIN_BatchSameSealByCoordinate", true, kSame, false,
       [&](pdfapp_t* a) { return WIN_BatchSameSealByCoordinate(a, g, n, 6, 8, 150, 120, 2); }},
      {"PDF_Client_PagingSeal", false, kPaging, true,
       [&](pdfapp_t* a) { return PDF_Client_PagingSeal(a, 6, 8, 40, 50, 0, 0); }},
      {"PDF_Client_PagingSealEx", false, kPaging, false,
       [&](pdfapp_t* a) { return PDF_Client_PagingSealEx(a, 6, 8, 40, 50, 0, 0, g, n); }},
      {"WIN_PagingSealEx", true, kPaging, false,
       [&](pdfapp_t* a) { return WIN_PagingSealEx(a, 6, 8, 40, 50, 0, 0, g, n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".pdf");
    pdfapp_t* app = nullptr;
    if (c.window) {
      fx::write_file(file, fx::read_file(src));
      app = open_window(file);
    } else {
      app = open_file(src, file);
    }
    const float res = app->resolution > 0 ? static_cast<float>(app->resolution) : 72.0f;
    const float dpi = app->pic_dpi > 0 ? static_cast<float>(app->pic_dpi) : 96.0f;
    ASSERT_EQ(c.seal(app), 0);
    if (!c.window) {
      ASSERT_EQ(write(app), 0);
    }

    EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
    std::string q;
    EXPECT_EQ(fx::run("qpdf --check '" + file + "'", &q), 0) << q;
    const auto annots = bx::annots_of(ctx, file);
    const int first = c.kind == kBatch ? 4 : 5;  // 0-based
    const int sign_page = 5;  // page 6, 0-based
    ASSERT_EQ(annots.size(), 3u);
    int widgets = 0;
    for (size_t i = 0; i < annots.size(); ++i) {
      const auto& a = annots[i];
      EXPECT_EQ(a.page, first + static_cast<int>(i));
      if (c.kind == kSame) {
        EXPECT_EQ(a.name, annots[0].name) << "one widget on every page";
        EXPECT_EQ(a.subtype, "Widget");
        continue;
      }
      if (a.subtype != "Widget") continue;
      ++widgets;
      EXPECT_EQ(a.page, sign_page) << "the signature's page";
    }
    if (c.kind != kSame) {
      EXPECT_EQ(widgets, 1);
    }
    // The signed widget on the upright page 6: its Rect is the picture's display size (a
    // paging seal shows its first slice, share 40 of the width).
    const auto& signed_one = annots[static_cast<size_t>(sign_page - first)];
    const float pw = static_cast<float>(c.device ? dev_w : 200), ph = static_cast<float>(c.device ? dev_h : 100);
    const float k = 72.0f / res * 96.0f / dpi;
    const float want_w = (c.kind == kPaging ? pw * 0.4f : pw) * k, want_h = ph * k;
    EXPECT_NEAR(std::abs(signed_one.rect.x1 - signed_one.rect.x0), want_w, 1.0f);
    EXPECT_NEAR(std::abs(signed_one.rect.y1 - signed_one.rect.y0), want_h, 1.0f);
  }
}

// Paging seal A = 20 over pages 1..5 (A4, landscape, 90, 180, 270): page k shows the k-th
// fifth of the picture at the right edge as shown, at half height.
TEST_F(Batch, PagingSlicesSitAtTheRightEdgeInOrder) {
  const std::string out = path("paging.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_PagingSealEx(app, 1, 5, 20, 50, 0, 0, gif.data(), static_cast<int>(gif.size())), 0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  for (int page = 0; page < 5; ++page) {
    bx::Image im = bx::render(out, page, dir);
    const int y = im.h / 2;
    EXPECT_TRUE(bx::near(im.at(im.w - 3, y), bx::band_colour(page))) << "page " << page + 1;
    EXPECT_TRUE(bx::near(im.at(im.w - 30, y), bx::band_colour(page))) << "page " << page + 1;
    // Nothing at the left edge or in the middle.
    EXPECT_TRUE(bx::near(im.at(3, y), {255, 255, 255}, 5)) << "page " << page + 1;
    EXPECT_TRUE(bx::near(im.at(im.w / 2, y), {255, 255, 255}, 5)) << "page " << page + 1;
  }
  // The slices of the other pages are information objects; the first page carries the
  // signature.
  auto annots = bx::annots_of(ctx, out);
  ASSERT_EQ(annots.size(), 5u);
  EXPECT_EQ(annots[0].page, 0);
  EXPECT_TRUE(annots[0].has_v);
  for (size_t i = 1; i < annots.size(); ++i) EXPECT_EQ(annots[i].subtype, "VEMO:Inform");
}

// Middle layout over pages 6..8: every page after the first shows the right half at its left
// edge and the left half at its right edge; the last page only the right half.
TEST_F(Batch, MiddleLayoutPutsBothHalvesOnThePageEdges) {
  const std::string out = path("mid.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_PagingSealEx(app, 6, 8, 30, 40, 5, 1, gif.data(), static_cast<int>(gif.size())), 0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  for (int page = 6; page < 8; ++page) {
    bx::Image im = bx::render(out, page, dir);
    const auto runs = coloured_runs(im, im.h * 40 / 100);
    const bool last = page == 7;
    ASSERT_EQ(runs.size(), last ? 1u : 2u) << "page " << page + 1;
    // Right half at the left edge, 5 points in: from the middle band to the last band.
    EXPECT_EQ(runs[0].first, 5) << "page " << page + 1;
    EXPECT_TRUE(bx::near(im.at(runs[0].first + 2, im.h * 40 / 100), bx::band_colour(2))) << "page " << page + 1;
    EXPECT_TRUE(bx::near(im.at(runs[0].second - 2, im.h * 40 / 100), bx::band_colour(4))) << "page " << page + 1;
    if (last) continue;
    // Left half at the right edge: from the first band to the middle band.
    EXPECT_EQ(runs[1].second, im.w - 5 - 1) << "page " << page + 1;
    EXPECT_TRUE(bx::near(im.at(runs[1].first + 2, im.h * 40 / 100), bx::band_colour(0))) << "page " << page + 1;
    EXPECT_TRUE(bx::near(im.at(runs[1].second - 2, im.h * 40 / 100), bx::band_colour(2))) << "page " << page + 1;
  }
}

TEST_F(Batch, PagingRangeIsCheckedAgainAfterTheEndPageIsLowered) {
  pdfapp_t* app = open_file(src, path("out.pdf"));
  // End page 12 becomes 10, which leaves the start page 10 alone: not a paging seal.
  EXPECT_EQ(PDF_Client_PagingSealEx(app, 10, 12, 20, 50, 0, 0, gif.data(), static_cast<int>(gif.size())), -2015);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "结束页超出文档页数，将签至尾页！");
  EXPECT_EQ(count_in_memory(app, "Widget"), 0);
  // A start page beyond the document.
  EXPECT_EQ(PDF_Client_PagingSealEx(app, 11, 12, 20, 50, 0, 0, gif.data(), static_cast<int>(gif.size())), -2015);
  // Argument table.
  struct Bad {
    int s, e, a, v, o;
  };
  for (Bad b : {Bad{3, 3, 20, 50, 0}, Bad{1, 3, 9, 50, 0}, Bad{1, 3, 91, 50, 0}, Bad{1, 3, 20, 95, 0},
                Bad{1, 3, 20, 50, -1}})
    EXPECT_EQ(PDF_Client_PagingSealEx(app, b.s, b.e, b.a, b.v, b.o, 0, gif.data(), static_cast<int>(gif.size())),
              -2014);
  // An offset above 20 is clamped after a message.
  boxes.clear();
  EXPECT_EQ(PDF_Client_PagingSealEx(app, 3, 4, 20, 50, 25, 0, gif.data(), static_cast<int>(gif.size())), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "页边距超出范围，将签至最大偏移位置！");
}

TEST_F(Batch, WindowPagingSealSavesSignsAndReopens) {
  const std::string file = path("win.pdf");
  std::string cp;
  ASSERT_EQ(fx::run("cp '" + src + "' '" + file + "'", &cp), 0);
  pdfapp_t* app = open_window(file);
  const auto before = fx::read_file(file);
  ASSERT_EQ(WIN_PagingSealEx(app, 2, 4, 50, 50, 0, 0, gif.data(), static_cast<int>(gif.size())), 0);
  ASSERT_NE(app->doc, nullptr);
  const auto after = fx::read_file(file);
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the original is a prefix";
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
}

}  // namespace

namespace {

class WindowBatch : public Batch {};

TEST_F(WindowBatch, BatchSealIsSavedSignedListedAndShownAgain) {
  const std::string file = path("wb.pdf");
  fx::write_file(file, fx::read_file(src));
  pdfapp_t* app = open_window(file);
  vemo_seals().clear();
  ASSERT_EQ(WIN_BatchSealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 2, 4, 3, 120, 150, 2), 0);
  ASSERT_NE(app->doc, nullptr);
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
  ASSERT_EQ(vemo_seals().size(), 1u);
  EXPECT_EQ(vemo_seals()[0].page, 2);
  auto annots = bx::annots_of(ctx, file);
  ASSERT_EQ(annots.size(), 3u);
  for (const auto& a : annots) {
    EXPECT_NEAR(a.centre_shown.x, 120, 0.5);
    EXPECT_NEAR(a.centre_shown.y, 150, 0.5);
  }
}

TEST_F(WindowBatch, EndPageBelowTheStartPageLeavesOnlyTheSignature) {
  const std::string file = path("we.pdf");
  fx::write_file(file, fx::read_file(src));
  pdfapp_t* app = open_window(file);
  ASSERT_EQ(WIN_BatchSealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 6, 2, 4, 100, 100, 2), 0);
  auto annots = bx::annots_of(ctx, file);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0].page, 3);
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
}

// WIN_Close ends the certificate library for the whole process (PDF_Client_UnInit: the
// device is logged out), also for the window records still open. A batch seal on one of them
// then cannot be signed: the kernel refuses it with -2023 and leaves its file as it was. Once
// the library is started and logged in again, the same record seals.
TEST_F(WindowBatch, AfterAnotherWindowClosedTheSealWaitsForANewLogin) {
  const std::string closed = path("closed.pdf"), file = path("open.pdf");
  fx::write_file(closed, fx::read_file(src));
  fx::write_file(file, fx::read_file(src));
  pdfapp_t* gone = open_window(closed);
  pdfapp_t* app = open_window(file);
  WIN_Close(gone);
  wins.erase(std::find(wins.begin(), wins.end(), gone));
  const auto opened = fx::read_file(file);
  boxes.clear();
  EXPECT_EQ(WIN_BatchSealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 2, 4, 3, 120, 150, 2), -2023);
  EXPECT_EQ(fx::read_file(file), opened);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "合章失败,错误码：4605") << "the device's answer: not logged in";
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 0);

  ASSERT_EQ(PDF_Client_Init(), 0);
  ASSERT_EQ(LoginIn("", bx::kPin), 0);
  pdfapp_t* again = open_window(file);
  ASSERT_EQ(WIN_BatchSealByCoordinate(again, gif.data(), static_cast<int>(gif.size()), 2, 4, 3, 120, 150, 2), 0);
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
}

TEST_F(WindowBatch, FailedCompletionShowsItsMessageAndLeavesTheFileAsItWas) {
  const std::string file = path("wf.pdf");
  fx::write_file(file, fx::read_file(src));
  pdfapp_t* app = open_window(file);
  const auto opened = fx::read_file(file);
  setenv("VEMO_TEST", "1", 1);
  setenv("VEMO_CRYPTANE_FAULTS", "P7SignData=4642", 1);
  const int rc = WIN_BatchSameSealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 1, 3, 100, 100, 2);
  unsetenv("VEMO_CRYPTANE_FAULTS");
  unsetenv("VEMO_TEST");
  EXPECT_EQ(rc, -2023);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "签章时间不在印章有效期内！");
  EXPECT_EQ(fx::read_file(file), opened);
  // The window same-seal form does not lower the end page.
  pdfapp_t* again = open_window(file);
  EXPECT_EQ(WIN_BatchSameSealByCoordinate(again, gif.data(), static_cast<int>(gif.size()), 1, 11, 100, 100, 2), -2015);
}

TEST_F(WindowBatch, PagingSealWithTheDevicePicture) {
  const std::string out = path("devpaging.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_PagingSeal(app, 1, 3, 40, 50, 0, 0), 0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  EXPECT_EQ(bx::annots_of(ctx, out).size(), 3u);
  // A cancelled seal choice gives -2024 and no message.
  boxes.clear();
  setenv("VEMO_TEST", "1", 1);
  setenv("VEMO_CRYPTANE_FAULTS", "GetSealInfo=17", 1);
  EXPECT_EQ(PDF_Client_PagingSeal(app, 4, 6, 40, 50, 0, 0), -2024);
  unsetenv("VEMO_CRYPTANE_FAULTS");
  unsetenv("VEMO_TEST");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowBatch, DevicePictureAndEndPageMessage) {
  const std::string out = path("dev.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_BatchSealByCoordinate(app, 8, 20, 9, 200, 200, 2), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "结束页超出文档页数，将签至尾页！");
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  EXPECT_EQ(bx::annots_of(ctx, out).size(), 3u);
}

}  // namespace
