// The document before a signature, cut from the file's own structure, and the servers a
// document may be sent to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixture.h"
#include "verify_doc.h"
#include "verify_revision.h"
#include "verify_submit.h"
#include "win32/win32.h"

using namespace vemo::verify;

namespace {

int64_t last_covered_end(const std::string& path) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  pdf_document* doc = mu::open_document(ctx, path.c_str());
  int64_t end = 0;
  if (doc) {
    for (const SigField& f : list_signature_fields(ctx, doc)) {
      if (!f.empty) end = std::max(end, f.covered_end);
    }
    pdf_drop_document(ctx, doc);
  }
  fz_drop_context(ctx);
  return end;
}

// Cuts `path` before its last signature into `out`; the cut offset or -1.
int64_t cut_before_last(const std::string& path, const std::string& out) {
  auto file = DocFile::open(path);
  int64_t cut = end_before_revision(file->revisions(), last_covered_end(path));
  if (cut > 0) {
    EXPECT_EQ(write_prefix(path, out, cut), 0);
  }
  return cut;
}

class RevisionCut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvf::temp_dir();
    if (!id_) id_ = kvf::make_identity("Cut Signer", dir_);
  }
  std::string dir_;
  static std::unique_ptr<kvf::Identity> id_;
};
std::unique_ptr<kvf::Identity> RevisionCut::id_;

}  // namespace

TEST_F(RevisionCut, CutBeforeTheLastSealIsTheEarlierFileByteForByte) {
  kvf::Update u1, u2;
  u1.sign_widget = 4;
  u2.sign_widget = 6;
  // The revision between the seals carries "%%EOF" lines inside its content stream, so a
  // marker count would cut in the wrong place.
  std::string one = kvf::append_update(kvf::base_pdf(), u1, id_.get());
  std::string before = kvf::append_content_change(one, "x) Tj ET\n%%EOF\n%%EOF\nBT (y");
  std::string two = kvf::append_update(before, u2, id_.get());
  kvf::write_file(dir_ + "/before.pdf", before);
  kvf::write_file(dir_ + "/two.pdf", two);
  ASSERT_GT(cut_before_last(dir_ + "/two.pdf", dir_ + "/cut.pdf"), 0);
  EXPECT_EQ(kvf::run("cmp " + dir_ + "/cut.pdf " + dir_ + "/before.pdf"), 0);
  // The cut document is a sound PDF of its own.
  std::string out;
  EXPECT_EQ(kvf::run("qpdf --check " + dir_ + "/cut.pdf", &out), 0) << out;
}

TEST_F(RevisionCut, CutOfAnOutsideSignersFile) {
  kvf::write_file(dir_ + "/base.pdf", kvf::base_pdf());
  std::string a = dir_ + "/a.pdf", b = dir_ + "/b.pdf", out;
  ASSERT_EQ(kvf::run("mutool sign -s " + id_->p12_path + " -P pw -o " + a + " " + dir_ + "/base.pdf 4", &out), 0);
  ASSERT_EQ(kvf::run("mutool sign -s " + id_->p12_path + " -P pw -o " + b + " " + a + " 6", &out), 0);
  ASSERT_GT(cut_before_last(b, dir_ + "/cut.pdf"), 0);
  EXPECT_EQ(kvf::run("cmp " + dir_ + "/cut.pdf " + a), 0);
}

TEST_F(RevisionCut, NoEarlierRevisionOrNoMatchingRevision) {
  std::string base = kvf::base_pdf();
  RevisionMap revs = scan_revisions({reinterpret_cast<const unsigned char*>(base.data()), base.size()});
  EXPECT_EQ(end_before_revision(revs, static_cast<int64_t>(base.size())), -1);  // the first revision
  EXPECT_EQ(end_before_revision(revs, 123), -1);                                // not a revision end
  EXPECT_EQ(end_before_revision(revs, 0), -1);
}

TEST_F(RevisionCut, FailedWriteLeavesNoOutput) {
  kvf::write_file(dir_ + "/in.pdf", kvf::base_pdf());
  EXPECT_EQ(write_prefix(dir_ + "/missing.pdf", dir_ + "/out.pdf", 10), -2022);
  EXPECT_EQ(write_prefix(dir_ + "/in.pdf", dir_ + "/no/such/folder/out.pdf", 10), -2022);
  // Asking for more bytes than the file has fails instead of writing a short file.
  EXPECT_EQ(write_prefix(dir_ + "/in.pdf", dir_ + "/out.pdf", 1 << 20), -2022);
  struct stat st {};
  EXPECT_NE(stat((dir_ + "/out.pdf").c_str(), &st), 0);
}

TEST(SubmitPolicy, OnlyListedHttpOriginsAreAllowed) {
  std::string dir = kvf::temp_dir();
  setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
  EXPECT_FALSE(submit_url_allowed("http://127.0.0.1:8080/post"));  // nothing configured
  ASSERT_TRUE(vw::reg::SetString(kSubmitKey, kSubmitValue, "http://127.0.0.1:8080; https://Archive.Example.org"));
  struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8080/post", true},
      {"HTTP://127.0.0.1:8080", true},
      {"https://archive.example.org/in?x=1", true},
      {"https://archive.example.org:443/", true},
      {"http://archive.example.org/", false},           // scheme differs
      {"http://127.0.0.1:8081/post", false},            // port differs
      {"http://127.0.0.1/post", false},                 // default port 80
      {"https://archive.example.org.evil.net/", false},
      {"https://archive.example.org@evil.net/", false}, // user information
      {"http://evil.net/?to=http://127.0.0.1:8080", false},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1:8080/", false},
      {"javascript:alert(1)", false},
      {"http://127.0.0.1:8080/a b", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(submit_url_allowed(c.url), c.allowed) << c.url;
  unsetenv("VEMO_REGISTRY");
}
