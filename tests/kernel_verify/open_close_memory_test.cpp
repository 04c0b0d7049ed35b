// Opening, verifying and closing a document gives back everything it took: every block the
// kernel's PDF library contexts allocate is counted (the kernel makes all of them through one
// allocator seam), and a closed document leaves none behind, however often it is opened.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "view_util.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

std::atomic<long> g_live{0};

void* count_malloc(void*, size_t n) {
  void* p = std::malloc(n);
  if (p) ++g_live;
  return p;
}
// The library frees rather than reallocating to size 0.
void* count_realloc(void*, void* old, size_t n) {
  void* p = std::realloc(old, n);
  if (p && !old) ++g_live;
  return p;
}
void count_free(void*, void* p) {
  if (!p) return;
  --g_live;
  std::free(p);
}
const fz_alloc_context kCounting = {nullptr, count_malloc, count_realloc, count_free};

// Installs the counting allocator for the kernel's new contexts while it lives.
struct Counting {
  Counting() { vview::set_context_allocator(&kCounting); }
  ~Counting() { vview::set_context_allocator(nullptr); }
};

class OpenClose : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
  }
  static std::string root_;
};
std::string OpenClose::root_;

TEST_F(OpenClose, TwoHundredOpenVerifyCloseCyclesOnASignedManyPageFileLeaveNothingBehind) {
  const Counting counting;
  const std::string dir = kvf::temp_dir();
  const std::string in = dir + "/pages.pdf";
  kvf::write_file(in, kvf::base_pdf(300));

  // Two seals, on the first and the last page, each saved on its own: two signed revisions.
  std::string from = in;
  for (const int page : {1, 300}) {
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(from).c_str(), u16(dir + "/w0.pdf").c_str()), 0);
    ASSERT_EQ(PDF_Client_SealByCoordinate(app, page, 300, 400, 0, u"Seal"), 0);
    const std::string out = dir + "/sealed" + std::to_string(page) + ".pdf";
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
    EXPECT_GT(g_live.load(), 0) << "the kernel's contexts do not use the counting allocator";
    PDF_Client_CloseFile(app);
    ASSERT_EQ(g_live.load(), 0) << "sealing left blocks behind";
    from = out;
  }
  const std::string sealed = from;

  void* app = nullptr;
  long open_live = -1;
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(sealed).c_str(), u16(dir + "/w.pdf").c_str()), 0);
    int count = 0;
    ASSERT_EQ(PDF_Client_Verify(app, 0, &count), 0);
    ASSERT_EQ(count, 2);
    // What an open, verified document holds is the same on every cycle.
    if (open_live < 0) open_live = g_live.load();
    ASSERT_EQ(g_live.load(), open_live);
    PDF_Client_CloseFile(app);
    ASSERT_EQ(g_live.load(), 0);
  }
}

}  // namespace
