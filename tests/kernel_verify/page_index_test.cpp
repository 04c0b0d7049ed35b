// The page index: the pages of a document from one walk of its tree, whatever the tree claims,
// and the exports that walk the pages (seal count, verification, sealing) on a tree that
// claims billions of pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "page_index.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

// A document from numbered object bodies (object 1 the catalog), with a classic table.
std::string pdf_of(const std::map<int, std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offs;
  int size = 1;
  for (const auto& [num, body] : objects) {
    offs[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, num + 1);
  }
  const size_t x = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  char line[32];
  for (int n = 1; n < size; ++n) {
    auto it = offs.find(n);
    if (it == offs.end()) {
      out += "0000000000 00000 f \n";
    } else {
      snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
      out += line;
    }
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) +
         "\n%%EOF\n";
  return out;
}

const char* kPage = "<< /Type /Page /MediaBox [0 0 612 792] >>";

// A one-page document whose root claims `count` pages.
std::string claimed(const std::string& count) {
  return pdf_of({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R] /Count " + count + " >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}});
}

struct TreeCase {
  const char* name;
  std::string pdf;
  std::vector<int> pages;  // object numbers of the pages, in order
  bool complete;
};

std::vector<TreeCase> tree_cases() {
  std::vector<TreeCase> t;
  t.push_back({"claims 9,999,999,999 pages", claimed("9999999999"), {3}, true});
  t.push_back({"claims a negative count", claimed("-5"), {3}, true});
  t.push_back({"nested, in order",
               pdf_of({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>"},
                       {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"},
                       {4, kPage}, {5, kPage}, {6, kPage}}),
               {4, 5, 6},
               true});
  t.push_back({"a node that is its own ancestor",
               pdf_of({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                       {3, "<< /Type /Pages /Kids [2 0 R 5 0 R] /Count 1 >>"},
                       {4, kPage}, {5, kPage}}),
               {5, 4},
               false});
  // Each level lists the next one twice: walked naively, 2^40 pages.
  {
    std::map<int, std::string> o{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int n = 2; n < 42; ++n)
      o[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R] >>";
    o[42] = kPage;
    t.push_back({"every level listed twice", pdf_of(o), {42, 42}, false});
  }
  // Deeper than the walk goes: the pages below the bound are not listed.
  {
    std::map<int, std::string> o{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    const int deepest = 2 + vemo::PageIndex::kMaxDepth + 10;
    for (int n = 2; n < deepest; ++n) o[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>";
    o[deepest] = kPage;
    t.push_back({"deeper than the bound", pdf_of(o), {}, false});
  }
  t.push_back({"kids that are missing or not dictionaries",
               pdf_of({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [9 0 R 3 0 R (text) 4] /Count 4 >>"},
                       {3, kPage}}),
               {3},
               true});
  t.push_back({"no page tree", pdf_of({{1, "<< /Type /Catalog >>"}}), {}, true});
  return t;
}

TEST(PageIndex, PagesAreTheObjectsFoundWhateverTheTreeClaims) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  ASSERT_NE(ctx, nullptr);
  for (const TreeCase& c : tree_cases()) {
    SCOPED_TRACE(c.name);
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(c.pdf.data()), c.pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    {
      const vemo::PageIndex index(ctx, doc);
      std::vector<int> nums;
      for (int i = 0; i < index.count(); ++i) nums.push_back(pdf_to_num(ctx, index.page(i)));
      EXPECT_EQ(nums, c.pages);
      EXPECT_EQ(index.complete(), c.complete);
      // Back from the page object to its first number.
      for (int i = 0; i < index.count(); ++i) {
        const int first = static_cast<int>(std::find(nums.begin(), nums.end(), nums[static_cast<size_t>(i)]) -
                                           nums.begin());
        EXPECT_EQ(index.number_of(index.page(i)), first);
      }
      EXPECT_EQ(index.page(index.count()), nullptr);
      EXPECT_EQ(index.page(-1), nullptr);
      EXPECT_EQ(index.number_of(pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root))), -1);
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
  }
  fz_drop_context(ctx);
}

TEST(PageIndex, ALetGoWalkKeepsNoPageItReadAndLeavesOthersAlone) {
  // Three pages: the first with annotations and its own media box, the others inheriting the
  // box of their node (the second from an inner node, the third from the root).
  const std::string pdf = pdf_of({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /MediaBox [0 0 200 300] >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [] >>"},
                                  {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /MediaBox [0 10 100 60] >>"},
                                  {5, "<< /Type /Page /Parent 4 0 R >>"},
                                  {6, "<< /Type /Page /Parent 2 0 R >>"}});
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  ASSERT_NE(ctx, nullptr);
  fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
  pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
  // Page 6 is read before the walk: someone may hold it, so it stays where it is.
  pdf_obj* ref = pdf_new_indirect(ctx, doc, 6, 0);
  pdf_obj* held = pdf_resolve_indirect(ctx, ref);
  ASSERT_TRUE(pdf_is_dict(ctx, held));
  {
    const vemo::PageIndex index(ctx, doc, vemo::PageIndex::Release::loaded);
    ASSERT_EQ(index.count(), 3);
    EXPECT_FALSE(vemo::is_cached_object(ctx, doc, 3));
    EXPECT_FALSE(vemo::is_cached_object(ctx, doc, 5));
    EXPECT_TRUE(vemo::is_cached_object(ctx, doc, 6));
    EXPECT_EQ(pdf_resolve_indirect(ctx, index.page(2)), held);
    const bool annots[] = {true, false, false};
    const float heights[] = {792, 50, 300};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(index.has_annots(i), annots[i]) << i;
      EXPECT_EQ(index.media_height(i), heights[i]) << i;
    }
    // A page let go is read again when asked for.
    EXPECT_TRUE(pdf_is_array(ctx, pdf_dict_get(ctx, index.page(0), PDF_NAME(Annots))));
    EXPECT_EQ(index.number_of(index.page(1)), 1);
  }
  {
    // The walk that keeps leaves what it read in the cache.
    const vemo::PageIndex index(ctx, doc);
    EXPECT_TRUE(vemo::is_cached_object(ctx, doc, 5));
  }
  pdf_drop_obj(ctx, ref);
  pdf_drop_document(ctx, doc);
  fz_drop_stream(ctx, stm);
  fz_drop_context(ctx);
}

class ClaimedPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
  }
  static std::string root_;
};
std::string ClaimedPages::root_;

TEST_F(ClaimedPages, SealCountSealAndVerifyWalkOnlyThePagesThatExist) {
  // A one-page document whose tree claims 9,999,999,999 pages: shown, counted, sealed and
  // checked as the one page it has (each of these once walked the claimed pages one by one).
  const std::string dir = kvf::temp_dir();
  const std::string in = dir + "/claim.pdf", sealed = dir + "/sealed.pdf";
  kvf::write_file(in, claimed("9999999999"));
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(dir + "/w1.pdf").c_str()), 0);
  EXPECT_EQ(WIN_GetPageCount(app), 1);
  EXPECT_EQ(PDF_Client_Seal_GetCount(app), 0);
  int count = -1;
  EXPECT_EQ(PDF_Client_Verify(app, 0, &count), VEMO_ERR_NO_SIGNATURE);
  ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 300, 400, 0, u"Claim"), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(sealed).c_str()), 0);
  PDF_Client_CloseFile(app);

  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(sealed).c_str(), u16(dir + "/w2.pdf").c_str()), 0);
  EXPECT_EQ(WIN_GetPageCount(app), 1);
  EXPECT_EQ(PDF_Client_Seal_GetCount(app), 1);
  EXPECT_EQ(PDF_Client_Verify(app, 0, &count), 0);
  EXPECT_EQ(count, 1);
  PDF_Client_CloseFile(app);
  // An outside reader agrees that the sealed file is sound.
  std::string out;
  EXPECT_EQ(kvf::run("qpdf --check " + sealed + " 2>&1", &out), 0) << out;
}

}  // namespace
