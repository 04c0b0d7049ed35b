// Documents with thousands of revisions after a signature, verified through the kernel's
// exports and the real certificate library: the change analysis reads each revision once
// and finds what it refuses wherever it is buried, and the checks of one open document share
// one analysis of its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "update_maker.h"
#include "verify_api.h"
#include "verify_diff.h"
#include "verify_signlist.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

constexpr int kInfo = 11;  // the information dictionary's object, after the signature's 9 and 10

const std::string kPage =
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
    "/Contents 5 0 R /Annots [4 0 R 6 0 R";

// What one update among the information dictionary's rewrites does instead.
struct Odd {
  int revision = 0;  // 1-based revision of the file (1 the fixture, 2 the signature); 0 none
  int num = 0;
  std::string body;
};

class ManyRevisions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    id_ = kvf::make_identity("Many Revisions Signer", root_);
  }
  static void TearDownTestSuite() { id_.reset(); }
  void SetUp() override { dir_ = kvf::temp_dir(); }

  // The fixture signed in Sig1 (signature 9, appearance 10), certified with DocMDP P =
  // `certify` when that is not 0.
  static std::string signed_doc(int certify) {
    kvf::RawUpdate u;
    const std::string perms = certify ? " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams "
                                        "<< /Type /TransformParams /P " + std::to_string(certify) + " /V /1.2 >> >>]"
                                      : "";
    u.objects[9] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20260101120000Z)" +
                   perms + " " + kvf::sig_placeholder() + " >>";
    u.objects[10] = "<< /Type /XObject /Subtype /Form /BBox [0 0 150 100] /Resources << >> /Length 10 >>\nstream\n"
                    "0 0 1 RG S\nendstream";
    u.objects[4] = "<< " + kvf::widget_body(4) + " /V 9 0 R /AP << /N 10 0 R >> >>";
    if (certify)
      u.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> "
                     "/Perms << /DocMDP 9 0 R >> >>";
    u.sig = 9;
    return kvf::append_raw(kvf::base_pdf(), u, id_.get());
  }

  // `signed_pdf` followed by revisions 3 .. `last`, each writing the information dictionary
  // anew, but `odd.revision`, which writes `odd.body` as object `odd.num`; `size` is the
  // trailers' Size.
  static std::string with_revisions(std::string pdf, int last, const Odd& odd = {}, long long size = kInfo + 1) {
    long long prev = kvf::last_int(pdf, R"(startxref\s+(\d+))");
    // The trailer names the information dictionary once it is written.
    const std::string info = std::to_string(kInfo) + " 0 R";
    for (int k = 3; k <= last; ++k) {
      if (k == odd.revision)
        prev = kvf::append_object(pdf, odd.num, odd.body, prev, size, "1 0 R", k > 3 ? info : "");
      else
        prev = kvf::append_object(pdf, kInfo, "<< /Title (Revision " + std::to_string(k) + ") >>", prev, size,
                                  "1 0 R", info);
    }
    return pdf;
  }

  std::string save(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    kvf::write_file(path, bytes);
    return path;
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
  std::string dir_;
};
std::string ManyRevisions::root_;
std::unique_ptr<kvf::Identity> ManyRevisions::id_;

}  // namespace

// 20,000 revisions after a signature: an update no rule claims is refused at its revision
// wherever it lies among the allowed ones (right after the signature, deep in the file, last),
// and one the certification level forbids is refused 15,000 revisions after the level was
// read; the same updates allowed by the rules leave the signature sound.
TEST_F(ManyRevisions, RefusedChangeAmongThousandsIsNamedByItsRevision) {
  const std::string text = "BT /F1 24 Tf 72 720 Td (Hello forged world) Tj ET";
  const std::string content =
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  const std::string annotated = kPage + " << /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>] >>";
  struct Case {
    const char* what;
    int certify;
    Odd odd;
    const char* refused;  // the start of the reason; null when the signature is sound
  };
  const std::vector<Case> cases = {
      {"information updates only", 0, {}, nullptr},
      {"content rewritten right after the signature", 0, {3, 5, content}, "revision 3: page content: object 5"},
      {"content rewritten at revision 15,000", 0, {15000, 5, content}, "revision 15000: page content: object 5"},
      {"content rewritten at the last revision", 0, {20000, 5, content}, "revision 20000: page content: object 5"},
      {"annotation added at revision 15,000, uncertified", 0, {15000, 3, annotated}, nullptr},
      {"annotation added at revision 15,000, P=3", 3, {15000, 3, annotated}, nullptr},
      {"annotation added at revision 15,000, P=2", 2, {15000, 3, annotated},
       "revision 15000: annotations: an annotation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = with_revisions(signed_doc(c.certify), 20000, c.odd);
    const std::string path = save("many.pdf", pdf);
    std::unique_ptr<vemo::verify::DocFile> file = vemo::verify::DocFile::open(path);
    ASSERT_TRUE(file);
    const auto& revisions = file->revisions().revisions;
    ASSERT_EQ(revisions.size(), 20000u);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    const vemo::verify::ChangeReport report = vemo::verify::change_history(*file).changes_after(ctx, revisions[1].end);
    fz_drop_context(ctx);
    EXPECT_EQ(report.changed, c.refused != nullptr) << report.reason;
    if (c.refused) {
      EXPECT_EQ(report.reason.rfind(c.refused, 0), 0u) << report.reason;
    }

    // The kernel's exports answer the same.
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(path).c_str(), u16(dir_ + "/work.pdf").c_str()), 0);
    int count = 0;
    EXPECT_EQ(PDF_Client_Verify(app, 0, &count), c.refused ? VEMO_ERR_VERIFY : 0);
    EXPECT_EQ(count, 1);
    PDF_Client_CloseFile(app);
  }
  // qpdf reads the whole chain of one of them as a well-formed file.
  std::string out;
  EXPECT_EQ(kvf::run("qpdf --check " + save("check.pdf", with_revisions(signed_doc(2), 20000)), &out), 0) << out;
}

// Every check of one open document that judges changes after signing (the verification of
// one signature and of all, the sign list, the document-level check of one signature) uses
// one analysis of its file, whichever signature is asked about first; when the file changes
// on disk under the open document, it is analysed again and what the change did is seen.
TEST_F(ManyRevisions, ChecksOfOneOpenDocumentShareOneAnalysis) {
  // Sig1 signed, 18 revisions, Sig2 signed (signature 12, appearance 13), 18 revisions.
  kvf::RawUpdate second;
  second.objects[12] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20260102120000Z) " +
                       kvf::sig_placeholder() + " >>";
  second.objects[13] = "<< /Type /XObject /Subtype /Form /BBox [0 0 150 100] /Resources << >> /Length 10 >>\nstream\n"
                       "1 0 0 RG S\nendstream";
  second.objects[6] = "<< " + kvf::widget_body(6) + " /V 12 0 R /AP << /N 13 0 R >> >>";
  second.sig = 12;
  const std::string pdf =
      with_revisions(kvf::append_raw(with_revisions(signed_doc(0), 20), second, id_.get()), 20, {}, 14);
  const std::string in = save("in.pdf", pdf), work = dir_ + "/work.pdf";
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(work).c_str()), 0);
  auto* a = static_cast<pdfapp_t*>(app);

  const long before = vemo::verify::change_analyses_run();
  EXPECT_EQ(PDF_Client_Seal_GetCount(app), 2);
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(app, 2, &count), 0);
  EXPECT_EQ(PDF_Client_Verify(app, 1, &count), 0);
  EXPECT_EQ(PDF_Client_Verify(app, 0, &count), 0);
  EXPECT_EQ(count, 2);
  int listed = 0;
  void* signs = nullptr;
  void* empties = nullptr;
  WIN_InitSignList(app, a->docpath, &listed, &signs, &empties);
  ASSERT_NE(signs, nullptr);
  int valid = 0;
  for (const vemo_sign_record& r : *static_cast<vemo_sign_list*>(signs))
    if (r.present && r.status == 1) ++valid;
  EXPECT_EQ(valid, 2);
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
  pdf_document* doc = pdfapp_pdf(a);
  pdf_obj* widget = pdf_load_object(a->ctx, doc, 4);
  char err[256] = {0};
  EXPECT_EQ(vemo_check_signature(a->ctx, doc, widget, a->docpath, err, 256, 1, 2), 0) << err;
  pdf_drop_obj(a->ctx, widget);
  EXPECT_EQ(vemo::verify::change_analyses_run() - before, 1);

  // Another program appends a revision that rewrites the page's content to the open file:
  // the next check judges the file as it is now, once.
  std::string grown = kvf::read_file(a->docpath);
  kvf::append_object(grown, 5, "<< /Length 0 >>\nstream\n\nendstream", kvf::last_int(grown, R"(startxref\s+(\d+))"), 14,
                     "1 0 R", std::to_string(kInfo) + " 0 R");
  kvf::write_file(a->docpath, grown);
  EXPECT_EQ(PDF_Client_Verify(app, 2, &count), VEMO_ERR_VERIFY);
  EXPECT_EQ(PDF_Client_Verify(app, 0, &count), VEMO_ERR_VERIFY);
  EXPECT_EQ(vemo::verify::change_analyses_run() - before, 2);
  PDF_Client_CloseFile(app);
}
