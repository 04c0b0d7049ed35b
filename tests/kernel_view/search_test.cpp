// Text search: the matching rules on made-up page text, and WIN_SearchText against the word
// boxes of poppler's pdftotext -bbox.
#include <algorithm>
#include <clocale>
#include <regex>
#include <sstream>

#include "../comma_locale.h"
#include "view_env.h"
#include "view_search.h"
#include "win32/win32.h"

using vtest::App;

namespace {

// Page text from lines of UTF-8; characters 10 points wide, lines 20 points apart.
std::vector<vemo_text_char> page_text(const std::vector<std::string>& lines) {
  std::vector<vemo_text_char> out;
  float y = 0;
  for (const std::string& line : lines) {
    float x = 0;
    for (char32_t c : vemo_decode_needle(line.c_str())) {
      out.push_back({static_cast<int>(c), fz_make_rect(x, y, x + 10, y + 12)});
      x += 10;
    }
    out.push_back({32, fz_empty_rect});
    y += 20;
  }
  return out;
}

int count(const std::vector<std::string>& lines, const char* needle) {
  std::vector<fz_rect> hits(PDFAPP_MAX_HITS);
  return vemo_search_chars(page_text(lines), vemo_decode_needle(needle), hits.data(), PDFAPP_MAX_HITS);
}

struct Word {
  int page;
  float x, y;
};

// Words of pdftotext -bbox equal to the text, with their page (1-based) and top-left corner.
std::vector<Word> poppler_words(const std::string& file, const std::string& text) {
  std::string xml;
  EXPECT_EQ(vtest::run("pdftotext -bbox " + file + " - 2>/dev/null", &xml), 0);
  std::vector<Word> out;
  std::istringstream in(xml);
  std::string line;
  int page = 0;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">(.*)</word>)re");
  while (std::getline(in, line)) {
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word)) {
      std::string w = m[3];
      std::string lw = w, lt = text;
      std::transform(lw.begin(), lw.end(), lw.begin(), [](unsigned char c) { return std::tolower(c); });
      std::transform(lt.begin(), lt.end(), lt.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lw == lt) out.push_back({page, std::stof(m[1]), std::stof(m[2])});
    }
  }
  return out;
}

std::vector<Word> kernel_hits(void* app, const char* needle) {
  int size = 0;
  EXPECT_EQ(WIN_SearchText(app, needle, nullptr, &size), 0);
  std::string out(static_cast<size_t>(size) + 1, '\0');
  EXPECT_EQ(WIN_SearchText(app, needle, out.data(), &size), 0);
  std::vector<Word> hits;
  std::istringstream in(out.c_str());
  std::string entry;
  while (std::getline(in, entry, ',')) {
    Word w{};
    EXPECT_EQ(std::sscanf(entry.c_str(), "%d@%f@%f", &w.page, &w.x, &w.y), 3) << entry;
    hits.push_back(w);
  }
  return hits;
}

// Positions agree when pages match and left edges lie within 0.5 point. Tops differ by the
// fonts' ascent: MuPDF's character boxes reach the font's bounding box (about 1.07 em above
// the baseline for Helvetica), poppler's words its ascent (about 0.72 em); so the kernel's
// top lies at most 6 points (0.36 em at 16 points) above poppler's and never below it.
void expect_same_positions(const std::vector<Word>& ours, const std::vector<Word>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].page, theirs[i].page) << i;
    EXPECT_NEAR(ours[i].x, theirs[i].x, 0.5) << i;
    EXPECT_LE(ours[i].y, theirs[i].y + 0.5) << i;
    EXPECT_GE(ours[i].y, theirs[i].y - 6.0) << i;
  }
}

}  // namespace

TEST(SearchRules, MatchingTable) {
  struct Case {
    std::vector<std::string> lines;
    const char* needle;
    int hits;
  };
  const Case cases[] = {
      {{"ABC Abc abc"}, "abc", 3},
      {{"àbc ＡBC"}, "abc", 0},  // letters outside A-Z fold to nothing else
      {{"àbc"}, "àbc", 1},
      {{"a b", "a  b", "a\tb", "ab"}, "a b", 4},
      {{"a b"}, "ab", 1},
      {{"a\u00a0b"}, "a b", 1},
      {{"xy"}, "x  y", 1},
      {{"abcd"}, "abd", 0},
      {{""}, "", 0},
      {{"sign the", "contract"}, "the contract", 2},  // one hit rectangle on each line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(count(c.lines, c.needle), c.hits);
  }
  // The needle's bytes are decoded once: GB18030 bytes find the same characters as UTF-8,
  // and nothing is read past the needle's end.
  const auto gb = vw::Utf8ToGb18030("签章");
  ASSERT_TRUE(gb.has_value());
  EXPECT_EQ(count({"甲方签章处"}, gb->c_str()), 1);
  EXPECT_EQ(count({"甲方签章处"}, "签章"), 1);
  EXPECT_EQ(count({"甲方签"}, "签章"), 0);
}

TEST(SearchRules, HitsAreCappedAt512) {
  std::vector<std::string> lines(600, "x");
  EXPECT_EQ(count(lines, "x"), 512);
}

TEST(Search, LatinPositionsAgreeWithPdftotext) {
  App app;
  ASSERT_EQ(app.open("latin.pdf"), 0);
  const std::string file = app->docpath;
  for (const char* word : {"contract", "Invoice", "amount"}) {
    SCOPED_TRACE(word);
    expect_same_positions(kernel_hits(app.h(), word), poppler_words(file, word));
  }
}

TEST(Search, ChinesePositionsAgreeWithPdftotextInUtf8AndGb18030) {
  App app;
  ASSERT_EQ(app.open("cjk.pdf"), 0);
  const std::string file = app->docpath;
  for (const char* word : {"甲方签章处", "乙方签章"}) {
    SCOPED_TRACE(word);
    const auto theirs = poppler_words(file, word);
    ASSERT_EQ(theirs.size(), 1u);
    expect_same_positions(kernel_hits(app.h(), word), theirs);
    const auto gb = vw::Utf8ToGb18030(word);
    ASSERT_TRUE(gb.has_value());
    ASSERT_NE(*gb, word);
    expect_same_positions(kernel_hits(app.h(), gb->c_str()), theirs);
  }
}

// The search leaves the view on its page; sizes, a small buffer, misses and bad texts.
TEST(Search, ExportContract) {
  App app;
  ASSERT_EQ(app.open("latin.pdf"), 0);
  pdfapp_gotopage(app.rec(), 2);
  fz_pixmap* image = app->image;
  int size = 0;
  ASSERT_EQ(WIN_SearchText(app.h(), "contract", nullptr, &size), 0);
  EXPECT_EQ(size, 32 * 4);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  EXPECT_EQ(app->image, image);
  char small[8] = {};
  int cap = sizeof small;
  EXPECT_EQ(WIN_SearchText(app.h(), "contract", small, &cap), VEMO_ERR_ARGUMENT);
  EXPECT_STREQ(small, "");
  char out[256] = {};
  cap = sizeof out;
  ASSERT_EQ(WIN_SearchText(app.h(), "Second", out, &cap), 0);
  EXPECT_TRUE(std::regex_match(std::string(out), std::regex(R"(2@100\.00@[0-9]+\.[0-9]{2})"))) << out;
  EXPECT_EQ(WIN_SearchText(app.h(), "nowhere to be found", nullptr, &size), -1);
  EXPECT_EQ(WIN_SearchText(app.h(), "", nullptr, &size), -1);
  EXPECT_EQ(WIN_SearchText(nullptr, "x", nullptr, &size), VEMO_ERR_ARGUMENT);
  const std::string huge(600, 'a');
  EXPECT_EQ(WIN_SearchText(app.h(), huge.c_str(), nullptr, &size), VEMO_ERR_ARGUMENT);
}

// A host that sets LC_NUMERIC from the environment (as every Qt program does) gets the same
// text: points as decimal separators.
TEST(Search, SameTextUnderACommaDecimalLocale) {
  const std::string locale = vtest::comma_locale();
  if (locale.empty()) GTEST_SKIP() << "no de_DE.UTF-8 locale here and localedef cannot make one";
  App app;
  ASSERT_EQ(app.open("latin.pdf"), 0);
  auto search = [&] {
    int size = 0;
    EXPECT_EQ(WIN_SearchText(app.h(), "contract", nullptr, &size), 0);
    std::string out(static_cast<size_t>(size) + 1, '\0');
    EXPECT_EQ(WIN_SearchText(app.h(), "contract", out.data(), &size), 0);
    return std::string(out.c_str());
  };
  const std::string in_c = search();
  ASSERT_NE(std::setlocale(LC_NUMERIC, locale.c_str()), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const std::string in_de = search();
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(in_de, in_c);
  EXPECT_TRUE(std::regex_match(in_c, std::regex(R"((\d+@\d+\.\d{2}@\d+\.\d{2},?)+)"))) << in_c;
}

// The viewer's search keys: "/" text enter finds the next page with a hit and wraps.
TEST(Search, SearchKeysWrapAroundTheDocument) {
  App app;
  ASSERT_EQ(app.open("latin.pdf"), 0);
  for (char c : std::string("/capitals\n")) WIN_OnKey(app.h(), c, 0);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  EXPECT_EQ(app->hit_count, 1);
  WIN_OnKey(app.h(), 'n', 0);  // found on the only page that has it: stays, hit count 0
  EXPECT_EQ(WIN_GetPageNum(app.h()), 2);
  EXPECT_EQ(app->hit_count, 0);
  for (char c : std::string("?Invoice\n")) WIN_OnKey(app.h(), c, 0);
  EXPECT_EQ(WIN_GetPageNum(app.h()), 1);
  EXPECT_EQ(app->hit_count, 1);
}
