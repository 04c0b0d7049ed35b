// Several seals placed in one file session (PDF_Client_OpenFile, the sealing exports, one
// PDF_Client_OutFile): each seal is its own signed revision, judged by the kernel's
// verification, seal_file, pdfsig and qpdf.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "sign_write.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// The ByteRange arrays of a file, in file order.
std::vector<std::vector<long long>> byte_ranges(const std::string& file) {
  std::vector<std::vector<long long>> all;
  static const std::regex array(R"(/ByteRange\s*\[([0-9 ]*)\])");
  for (auto it = std::sregex_iterator(file.begin(), file.end(), array); it != std::sregex_iterator(); ++it) {
    std::vector<long long> v;
    const std::string nums = (*it)[1];
    static const std::regex num("[0-9]+");
    for (auto n = std::sregex_iterator(nums.begin(), nums.end(), num); n != std::sregex_iterator(); ++n)
      v.push_back(std::stoll(n->str()));
    all.push_back(v);
  }
  return all;
}

// Where each revision of a file ends (just after the end of its "%%EOF" line).
std::vector<long long> revision_ends(const std::string& file) {
  std::vector<long long> ends;
  for (size_t p = file.find("%%EOF"); p != std::string::npos; p = file.find("%%EOF", p + 1)) {
    size_t e = p + 5;
    if (e < file.size() && file[e] == '\r') ++e;
    if (e < file.size() && file[e] == '\n') ++e;
    ends.push_back(static_cast<long long>(e));
  }
  return ends;
}

class SessionSeals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
  }
  void SetUp() override { dir_ = kvf::temp_dir(); }
  void TearDown() override {
    vemo_set_signer(nullptr);
    for (void* a : apps_) PDF_Client_CloseFile(a);
  }

  void* open_file(const std::string& in, const std::string& out) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    EXPECT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
    return app;
  }
  // Ends a session: its hold on the input and output goes with it.
  void close(void* app) {
    PDF_Client_CloseFile(app);
    apps_.erase(std::find(apps_.begin(), apps_.end(), app));
  }

  // The kernel's own answers for every seal of `path` and for all of them.
  void expect_kernel_verifies(const std::string& path, int seals) {
    for (int n = 0; n <= seals; ++n) {
      SCOPED_TRACE("PDF_Client_Verify n = " + std::to_string(n));
      int count = -1;
      void* app = open_file(path, dir_ + "/verify.pdf");
      EXPECT_EQ(PDF_Client_Verify(app, n, &count), 0);
      EXPECT_EQ(count, seals);
      close(app);
    }
  }

  // Outside judges: seal_file check, pdfsig (every signature valid, only the last one over
  // the whole file) and qpdf --check.
  void expect_outside_tools_agree(const std::string& path, int seals) {
    std::string out;
    EXPECT_EQ(kvf::run("'" VEMO_BINARY_DIR "/bin/seal_file' check '" + path + "'", &out), 0) << out;
    kvf::run("pdfsig '" + path + "'", &out);
    EXPECT_EQ(count_of(out, "Signature is Valid"), seals) << out;
    EXPECT_EQ(count_of(out, "Total document signed"), 1) << out;
    EXPECT_EQ(count_of(out, "Not total document signed"), seals - 1) << out;
    EXPECT_EQ(kvf::run("qpdf --check '" + path + "'", &out), 0) << out;
  }

  // Each signature covers exactly its own revision: one per revision, in order, the k-th
  // ending where the k-th new revision ends, the last at the end of the file.
  void expect_one_revision_per_seal(const std::string& path, int before, int seals) {
    const std::string file = kvf::read_file(path);
    const auto ranges = byte_ranges(file);
    const auto ends = revision_ends(file);
    ASSERT_EQ(ranges.size(), static_cast<size_t>(before + seals));
    ASSERT_EQ(ends.size(), static_cast<size_t>(1 + before + seals)) << "one revision for each seal";
    for (size_t k = 0; k < ranges.size(); ++k) {
      SCOPED_TRACE("signature " + std::to_string(k + 1));
      ASSERT_EQ(ranges[k].size(), 4u);
      EXPECT_EQ(ranges[k][0], 0);
      EXPECT_EQ(ranges[k][2] + ranges[k][3], ends[k + 1]);
      if (k > 0) {
        EXPECT_GT(ranges[k][1], ranges[k - 1][2]) << "covers the signature before it";
      }
    }
    EXPECT_EQ(ranges.back()[2] + ranges.back()[3], static_cast<long long>(file.size()));
  }

  static std::string root_;
  std::string dir_;
  std::vector<void*> apps_;
};
std::string SessionSeals::root_;

TEST_F(SessionSeals, EachSealOfOneSessionIsItsOwnSignedRevision) {
  struct Case {
    const char* what;
    bool in_place;  // the output is the input itself
    int pages;
    std::function<void(void*)> seal;
    int seals;
  } cases[] = {
      {"two seals by coordinate", false, 1,
       [](void* app) {
         EXPECT_EQ(PDF_Client_SealByCoordinate(app, 1, 150, 250, 0, u"first"), 0);
         EXPECT_EQ(PDF_Client_SealByCoordinate(app, 1, 400, 250, 0, u"second"), 0);
       },
       2},
      {"two seals by coordinate, output over the input", true, 1,
       [](void* app) {
         EXPECT_EQ(PDF_Client_SealByCoordinate(app, 1, 150, 250, 0, u"first"), 0);
         EXPECT_EQ(PDF_Client_SealByCoordinate(app, 1, 400, 250, 0, u"second"), 0);
       },
       2},
      {"a seal, a batch seal and a same-seal batch", false, 2,
       [](void* app) {
         EXPECT_EQ(PDF_Client_SealByCoordinate(app, 1, 150, 250, 0, u"first"), 0);
         EXPECT_EQ(PDF_Client_BatchSealByCoordinate(app, 1, 2, 2, 300, 300, 0), 0);
         EXPECT_EQ(PDF_Client_BatchSameSealByCoordinate(app, 1, 2, 400, 450, 0), 0);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir_ + "/in.pdf";
    const std::string out = c.in_place ? in : dir_ + "/out.pdf";
    kvf::write_file(in, kvf::base_pdf(c.pages));
    ::unlink((dir_ + "/out.pdf").c_str());
    void* app = open_file(in, out);
    c.seal(app);
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
    close(app);

    expect_one_revision_per_seal(out, 0, c.seals);
    expect_kernel_verifies(out, c.seals);
    expect_outside_tools_agree(out, c.seals);

    // The sealed output, opened again and sealed once more, verifies with every seal.
    const std::string again = dir_ + "/again.pdf";
    void* next = open_file(out, again);
    ASSERT_EQ(PDF_Client_SealByCoordinate(next, 1, 150, 500, 0, u"third"), 0);
    ASSERT_EQ(PDF_Client_OutFile(next, u16(again).c_str()), 0);
    close(next);
    expect_one_revision_per_seal(again, c.seals, 1);
    expect_kernel_verifies(again, c.seals + 1);
    expect_outside_tools_agree(again, c.seals + 1);
  }
}

// A page holding empty names ("/ 5 0 R"), written again with each seal: MuPDF's writer glues
// such a name to the next token, which the writer mends in every revision, moving the
// offsets of the revisions after it. Each revision of the output (the file cut where it
// ends) still names the resource "/" and the whole output verifies.
TEST_F(SessionSeals, EmptyNamesOnThePageStayInEveryRevision) {
  const std::string content = "q / gs 0 0 1 rg 100 100 200 200 re f Q";
  const std::string in = dir_ + "/in.pdf", out = dir_ + "/out.pdf";
  kvf::write_file(in, kvf::pdf_of_objects({
                          "<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources "
                          "<< /ExtGState << / 5 0 R >> /Extra [/ 1 / (s) / /A / [1] / << / 2 >> //] >> >>",
                          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                          "<< /Type /ExtGState /ca 0.5 >>",
                      }));
  void* app = open_file(in, out);
  ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 150, 250, 0, u"first"), 0);
  ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 400, 250, 0, u"second"), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  close(app);
  expect_one_revision_per_seal(out, 0, 2);
  expect_kernel_verifies(out, 2);
  expect_outside_tools_agree(out, 2);

  const std::string file = kvf::read_file(out);
  const auto ends = revision_ends(file);
  for (size_t k = 1; k < ends.size(); ++k) {
    SCOPED_TRACE("revision " + std::to_string(k));
    const std::string cut = dir_ + "/revision.pdf";
    kvf::write_file(cut, file.substr(0, static_cast<size_t>(ends[k])));
    std::string page, text;
    EXPECT_EQ(kvf::run("qpdf --check '" + cut + "'", &text), 0) << text;
    kvf::run("qpdf --show-object=3 '" + cut + "'", &page);
    EXPECT_NE(page.find("/ExtGState << / 5 0 R >>"), std::string::npos) << page;
    EXPECT_NE(page.find("/Extra [ / 1 / (s) / /A / [ 1 ] / << / 2 >> / / ]"), std::string::npos) << page;
  }
}

// A signer that fails once, at its n-th signature, and signs through the certificate library
// otherwise.
struct FailingOnce : vemo_signer {
  int fail_at, calls = 0;
  explicit FailingOnce(int n) : fail_at(n) {}
  int sign_data(const unsigned char* d, int64_t n, const std::string& br, std::vector<unsigned char>& sig) override {
    return ++calls == fail_at ? -77 : vemo_cryptane_signer().sign_data(d, n, br, sig);
  }
  int sign_file(const std::string& p, const std::string& br, std::vector<unsigned char>& sig) override {
    return ++calls == fail_at ? -77 : vemo_cryptane_signer().sign_file(p, br, sig);
  }
  int sign_file_and_pieces(const std::string& p, int64_t bytes, const std::vector<Piece>& pieces,
                           const std::string& br, std::vector<unsigned char>& sig) override {
    return ++calls == fail_at ? -77 : vemo_cryptane_signer().sign_file_and_pieces(p, bytes, pieces, br, sig);
  }
  int hash_data(const unsigned char*, int64_t) override { return -1; }
  int hash_file(const std::string&) override { return -1; }
};

// A signing that fails on the way (first or second seal) leaves no output, and the same
// session writes both seals once the signer works again.
TEST_F(SessionSeals, AFailedSigningLeavesNothingAndTheSessionCanWriteAgain) {
  for (int fail_at : {1, 2}) {
    SCOPED_TRACE("signature " + std::to_string(fail_at) + " fails");
    const std::string in = dir_ + "/in.pdf", out = dir_ + "/out.pdf";
    kvf::write_file(in, kvf::base_pdf());
    ::unlink(out.c_str());
    void* app = open_file(in, out);
    ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 150, 250, 0, u"first"), 0);
    ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 400, 250, 0, u"second"), 0);
    FailingOnce failing(fail_at);
    vemo_set_signer(&failing);
    EXPECT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), -77);
    struct stat st {};
    EXPECT_NE(::stat(out.c_str(), &st), 0) << "no output after a failed signing";
    EXPECT_EQ(kvf::read_file(in), kvf::base_pdf());
    vemo_set_signer(nullptr);
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
    close(app);
    expect_one_revision_per_seal(out, 0, 2);
    expect_kernel_verifies(out, 2);
    expect_outside_tools_agree(out, 2);
  }
}

}  // namespace
