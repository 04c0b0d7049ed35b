// Keyword seals land on the words that pdftotext -bbox finds, Latin and CJK, in single and
// multi mode, on pages of mixed sizes and rotations.
#include "batch_env.h"
#include "keyword_search.h"

#include <algorithm>
#include <cstring>

namespace {

using bx::SealEnv;

class Keyword : public SealEnv {
 protected:
  void SetUp() override {
    SealEnv::SetUp();
    src = path("ten.pdf");
    bx::make_pdf(ctx, src, bx::ten_pages());
    gif = bx::band_gif(60, 40);
    words = bx::pdftotext_words(src, dir);
  }

  // pdftotext's boxes of a text, in document order.
  std::vector<bx::Word> find(const std::string& text) const {
    std::vector<bx::Word> out;
    for (const auto& w : words)
      if (w.text == text) out.push_back(w);
    return out;
  }

  // The annotation's centre (as shown) is the centre of the word's box (MuPDF and poppler
  // measure line heights a little differently: a few points of slack).
  void expect_on(const bx::Annot& a, const bx::Word& w) {
    EXPECT_EQ(a.page + 1, w.page);
    EXPECT_NEAR(a.centre_shown.x, (w.x0 + w.x1) / 2, 3.0) << "page " << w.page << " " << w.text;
    EXPECT_NEAR(a.centre_shown.y, (w.y0 + w.y1) / 2, 3.0) << "page " << w.page << " " << w.text;
  }

  std::string src;
  std::vector<unsigned char> gif;
  std::vector<bx::Word> words;
};

TEST_F(Keyword, FixtureWordsAreWhereTheToolSeesThem) {
  // Sanity of the fixture itself: four Latin hits, two CJK hits, on the expected pages.
  auto latin = find("SEALHERE");
  auto cjk = find("合同专用");
  ASSERT_EQ(latin.size(), 4u);
  ASSERT_EQ(cjk.size(), 2u);
  EXPECT_EQ(latin[0].page, 2);
  EXPECT_EQ(latin[2].page, 5);
  EXPECT_EQ(latin[3].page, 8);
  EXPECT_EQ(cjk[0].page, 3);
  EXPECT_EQ(cjk[1].page, 9);
}

TEST_F(Keyword, SingleModeSealsTheFirstOrTheLastOccurrence) {
  const auto latin = find("SEALHERE");
  struct Case {
    int type;
    bx::Word expect;
  };
  for (const Case& c : {Case{1, latin.front()}, Case{-1, latin.back()}}) {
    const std::string out = path("single" + std::to_string(c.type) + ".pdf");
    pdfapp_t* app = open_file(src, out);
    ASSERT_EQ(PDF_Client_SealByKeywordsEx(app, u"SEALHERE", c.type, 0, gif.data(), static_cast<int>(gif.size())), 0);
    EXPECT_EQ(app->pageno, c.type == 1 ? 1 : 10) << "the current page is the last page walked";
    ASSERT_EQ(write(app), 0);
    EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
    auto annots = bx::annots_of(ctx, out);
    ASSERT_EQ(annots.size(), 1u);
    expect_on(annots[0], c.expect);
  }
}

TEST_F(Keyword, MultiModeCoversEveryHitWithOneSignature) {
  const auto latin = find("SEALHERE");
  for (int type : {1, -1}) {
    const std::string out = path("multi" + std::to_string(type) + ".pdf");
    pdfapp_t* app = open_file(src, out);
    ASSERT_EQ(PDF_Client_SealByKeywordsEx(app, u"SEALHERE", type, 0x101, gif.data(), static_cast<int>(gif.size())), 0);
    ASSERT_EQ(write(app), 0);
    const std::string sig = pdfsig(out);
    EXPECT_EQ(count(sig, "Signature is Valid"), 1) << sig;
    auto annots = bx::annots_of(ctx, out);
    ASSERT_EQ(annots.size(), latin.size());
    // Search type 1 walks from the last page: the signature is on the last occurrence; -1
    // walks from the first page.
    const bx::Word& signed_word = type == 1 ? latin.back() : latin.front();
    int signatures = 0;
    for (const auto& a : annots) {
      auto w = std::find_if(latin.begin(), latin.end(), [&](const bx::Word& w) {
        return w.page == a.page + 1 && std::abs(a.centre_shown.x - (w.x0 + w.x1) / 2) < 3.0 &&
               std::abs(a.centre_shown.y - (w.y0 + w.y1) / 2) < 3.0;
      });
      EXPECT_NE(w, latin.end()) << "annotation on page " << a.page + 1 << " not on a hit";
      if (a.subtype == "Widget") {
        ++signatures;
        expect_on(a, signed_word);
      } else {
        EXPECT_EQ(a.subtype, "VEMO:Inform");
      }
    }
    EXPECT_EQ(signatures, 1);
  }
}

TEST_F(Keyword, CjkKeywordOnRotatedPages) {
  const auto cjk = find("合同专用");
  const std::string out = path("cjk.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_SealByKeywordsEx(app, u"合同专用", -1, 1, gif.data(), static_cast<int>(gif.size())), 0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  auto annots = bx::annots_of(ctx, out);
  ASSERT_EQ(annots.size(), 2u);
  expect_on(annots[0], cjk[0]);  // page 3, rotated 90: the signature (first collected)
  expect_on(annots[1], cjk[1]);  // page 9, rotated 180
  EXPECT_EQ(annots[0].subtype, "Widget");
}

TEST_F(Keyword, Gb18030NeedleFindsTheSameHitsAsUtf8) {
  const char utf8[] = "合同专用";
  const char gb[] = "\xBA\xCF\xCD\xAC\xD7\xA8\xD3\xC3";
  std::vector<std::vector<vemo_keyword_hit>> found;
  for (const char* needle : {utf8, gb}) {
    pdfapp_t* app = open_file(src, path("walk.pdf"));
    std::strcpy(app->search, needle);
    found.push_back(vemo_keyword_walk(app, 1, true));
  }
  ASSERT_EQ(found[0].size(), 2u);
  ASSERT_EQ(found[1].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(found[0][i].page, found[1][i].page);
    EXPECT_FLOAT_EQ(found[0][i].x, found[1][i].x);
    EXPECT_FLOAT_EQ(found[0][i].y, found[1][i].y);
  }
}

TEST_F(Keyword, RefusalsAndMisses) {
  pdfapp_t* app = open_file(src, path("out.pdf"));
  const int n = static_cast<int>(gif.size());
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"SEALHERE", 0, 0, gif.data(), n), -2014);
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"SEALHERE", 2, 0, gif.data(), n), -2014);
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"", 1, 0, gif.data(), n), -2014);
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(nullptr, u"SEALHERE", 1, 0, gif.data(), n), -2014);
  // Not found: -2007 and the current page is the end value of the walk.
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"NOWHERE", -1, 0, gif.data(), n), -2007);
  EXPECT_EQ(app->pageno, 11);
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"NOWHERE", 1, 0, gif.data(), n), -2007);
  EXPECT_EQ(app->pageno, 0);
  // A shorter keyword after a longer one searches only the new text.
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"SEAL", 1, 0, gif.data(), n), 0);
  EXPECT_STREQ(app->search, "SEAL");
  // Multi mode without a caller's picture is refused before any search.
  boxes.clear();
  EXPECT_EQ(PDF_Client_SealByKeywords(app, u"SEALHERE", 1, 1), -2013);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "暂不支持多签章！");
  // A picture that is not a seal picture: nothing placed.
  const unsigned char junk[] = "not a picture at all, just bytes";
  const int before = count_in_memory(app, "VEMO:Inform") + count_in_memory(app, "Widget");
  EXPECT_EQ(PDF_Client_SealByKeywordsEx(app, u"SEALHERE", 1, 1, junk, sizeof junk), -2004);
  EXPECT_EQ(count_in_memory(app, "VEMO:Inform") + count_in_memory(app, "Widget"), before);
}

TEST_F(Keyword, DevicePictureInSingleMode) {
  const std::string out = path("device.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_SealByKeywords(app, u"SEALHERE", 1, 0), 0);
  ASSERT_EQ(write(app), 0);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid"), 1);
  auto annots = bx::annots_of(ctx, out);
  ASSERT_EQ(annots.size(), 1u);
  expect_on(annots[0], find("SEALHERE").front());
}

}  // namespace
