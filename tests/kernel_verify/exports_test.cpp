// The verification exports over documents sealed by the kernel itself (through its file
// sealing exports and the soft device), compared with pdfsig and cmp.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <map>
#include <thread>

#include "Util/vemo_log.h"
#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "output_nodes.h"
#include "seal_exports.h"
#include "seal_records.h"
#include "verify_doc.h"
#include "verify_signlist.h"
#include "verify_submit.h"
#include "view_exports.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

class VerifyExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    setenv("VEMO_REGISTRY", (root_ + "/registry").c_str(), 1);
    kvf::make_device(root_ + "/dev");
    setenv("VEMO_DEVICE", (root_ + "/dev").c_str(), 1);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
    vw::SetMessageBoxHandler([](const vw::MessageBoxRecord& r) {
      boxes().push_back(r.text);
      return vw::IDOK;
    });
  }
  static std::vector<std::string>& boxes() {
    static std::vector<std::string> b;
    return b;
  }
  void SetUp() override { dir_ = kvf::temp_dir(); }
  void TearDown() override {
    for (void* a : apps_) PDF_Client_CloseFile(a);
  }

  // A file app with `in` opened (worked on in a copy).
  void* open_file(const std::string& in) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    std::string work = dir_ + "/work" + std::to_string(apps_.size()) + ".pdf";
    EXPECT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(work).c_str()), 0);
    apps_.push_back(app);
    return app;
  }

  // A viewer window of 800 x 1000 showing `in`'s first page; null when it does not open.
  void* open_window(const std::string& in) {
    void* app = nullptr;
    if (WIN_Open(&app) != 0) return nullptr;
    apps_.push_back(app);
    if (WIN_OpenFile(app, u16(in).c_str()) != 0) return nullptr;
    WIN_SetWinSize(app, 800, 1000);
    WIN_ShowPage(app);
    return app;
  }

  // The window point at the middle of a listed seal of the window `app`.
  static void centre_of(void* app, const vemo_sign_record& r, int* x, int* y) {
    auto* a = static_cast<pdfapp_t*>(app);
    *x = (r.rect[0] + r.rect[2]) / 2 + a->panx - fz_pixmap_x(a->ctx, a->image);
    *y = (r.rect[1] + r.rect[3]) / 2 + a->pany - fz_pixmap_y(a->ctx, a->image);
  }

  // Seals `in` once by the kernel into `out`.
  void kernel_seal(const std::string& in, const std::string& out, float x, float y, const std::string& name) {
    void* app = open_file(in);
    ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, x, y, 0, u16(name).c_str()), 0);
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  }

  // A base document sealed `n` times by the kernel: files doc0.pdf (unsealed) .. docN.pdf.
  std::string sealed(int n) {
    kvf::write_file(dir_ + "/doc0.pdf", kvf::base_pdf());
    for (int i = 1; i <= n; ++i)
      kernel_seal(dir_ + "/doc" + std::to_string(i - 1) + ".pdf", dir_ + "/doc" + std::to_string(i) + ".pdf",
                  150.0f + 250.0f * static_cast<float>((i - 1) % 2), 250.0f + 200.0f * static_cast<float>((i - 1) / 2), "seal" + std::to_string(i));
    return dir_ + "/doc" + std::to_string(n) + ".pdf";
  }

  static std::string root_;
  std::string dir_;
  std::vector<void*> apps_;
};
std::string VerifyExports::root_;

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(VerifyExports, KernelSealsVerifyAndTheTamperTableFails) {
  std::string two = sealed(2);
  std::string out;
  kvf::run("pdfsig " + two, &out);
  ASSERT_EQ(count_of(out, "Signature is Valid"), 2) << out;

  int count = -1;
  EXPECT_EQ(PDF_Client_Verify(open_file(two), 0, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(PDF_Client_Verify(open_file(two), 3, &count), VEMO_ERR_NO_SIGNATURE);
  EXPECT_EQ(PDF_Client_Verify(open_file(two), -1, &count), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_VerifyTimeStamp(open_file(two), 0), 0);  // the device stamps its signatures

  const std::string bytes = kvf::read_file(two);
  const std::string one = kvf::read_file(dir_ + "/doc1.pdf");
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"flipped covered byte", [&] {
         std::string s = bytes;
         size_t p = s.find("Hello sealed world");
         s[p] = 'J';
         return s;
       }()},
      {"appended unsigned update", kvf::append_content_change(bytes, "after")},
      {"update between two seals", [&] {
         std::string mid = kvf::append_content_change(one, "between");
         kvf::write_file(dir_ + "/mid.pdf", mid);
         kernel_seal(dir_ + "/mid.pdf", dir_ + "/mid2.pdf", 300, 300, "seal2");
         return kvf::read_file(dir_ + "/mid2.pdf");
       }()},
      {"ByteRange not starting at 0", [&] {
         std::string s = bytes;
         size_t p = s.rfind("/ByteRange");
         size_t b = s.find('[', p) + 1;
         s[b] = '1';  // "[0 " -> "[1 ": the first range no longer starts at 0
         return s;
       }()},
      {"signature stripped of its Contents", [&] {
         std::string s = bytes;
         size_t p = s.find('<', s.find("/Contents", s.rfind("/ByteRange")));
         size_t e = s.find('>', p);
         for (size_t i = p + 1; i < e; ++i) s[i] = '0';
         return s;
       }()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_ + "/case.pdf";
    kvf::write_file(path, c.file);
    count = -1;
    EXPECT_EQ(PDF_Client_Verify(open_file(path), 0, &count), VEMO_ERR_VERIFY);
    EXPECT_EQ(count, 2);
  }
}

TEST_F(VerifyExports, SignListAgreesWithPdfsig) {
  std::string two = sealed(2);
  std::string changed = dir_ + "/changed.pdf";
  kvf::write_file(changed, kvf::append_content_change(kvf::read_file(two), "after"));
  void* app = open_window(changed);
  ASSERT_NE(app, nullptr);
  void* signs = nullptr;
  void* empties = nullptr;
  int count = -1;
  auto* a = static_cast<pdfapp_t*>(app);
  WIN_InitSignList(app, a->docpath, &count, &signs, &empties);
  ASSERT_NE(signs, nullptr);
  auto& list = *static_cast<vemo_sign_list*>(signs);
  EXPECT_EQ(count, 2);
  // Record 0 (before any seal), the two seals, one content revision.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].present, 0);
  EXPECT_EQ(list[0].status, 0);
  EXPECT_EQ(list[3].present, 0);
  EXPECT_EQ(list[3].status, 3);
  std::string out;
  setenv("TZ", "UTC", 1);
  tzset();
  kvf::run("TZ=UTC pdfsig " + changed, &out);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const vemo_sign_record& r = list[static_cast<size_t>(i)];
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.status, 2);  // changed after signing
    EXPECT_EQ(std::string(r.name), "seal" + std::to_string(i));
    EXPECT_EQ(r.page, 1);
    // pdfsig's signer common name and field name for the same signature.
    size_t at = out.find("Signature #" + std::to_string(i));
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("Signature Field Name: seal" + std::to_string(i), at), std::string::npos);
    EXPECT_NE(out.find(std::string("Common Name: ") + r.signer, at), std::string::npos) << r.signer;
    EXPECT_EQ(std::string(r.time).rfind("D:", 0), 0u) << r.time;
    // The same moment as pdfsig's signing time (both run with TZ=UTC). The list shows the
    // dictionary's /M, pdfsig the signed attribute the certificate library writes a moment
    // later, so a busy machine can put them a second or two apart.
    std::string local = vemo::verify::normalise_time(r.time);
    struct tm tm {};
    ASSERT_TRUE(strptime(local.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) << local;
    size_t st = out.find("Signing Time: ", at);
    ASSERT_NE(st, std::string::npos) << out;
    struct tm shown {};
    ASSERT_TRUE(strptime(out.c_str() + st + 14, "%b %d %Y %H:%M:%S", &shown)) << out.substr(st, 40);
    EXPECT_LE(std::llabs(static_cast<long long>(timegm(&shown)) - static_cast<long long>(timegm(&tm))), 3)
        << local << "\n" << out;
    // The rectangle is the widget's own, in view pixels.
    pdf_document* doc = pdfapp_pdf(a);
    pdf_obj* w = nullptr;
    for (const vemo::verify::SigField& f : vemo::verify::list_signature_fields(a->ctx, doc))
      if (f.name == r.name) w = f.field;
    ASSERT_NE(w, nullptr);
    fz_rect mb;
    fz_matrix pctm;
    pdf_page_obj_transform(a->ctx, pdf_lookup_page_obj(a->ctx, doc, 0), &mb, &pctm);
    fz_rect px = fz_transform_rect(fz_transform_rect(pdf_to_rect(a->ctx, pdf_dict_get(a->ctx, w, PDF_NAME(Rect))), pctm),
                                   pdfapp_view_ctm(a));
    EXPECT_EQ(r.rect[0], static_cast<int>(std::floor(px.x0 + 0.001)));
    EXPECT_EQ(r.rect[1], static_cast<int>(std::floor(px.y0 + 0.001)));
    EXPECT_EQ(r.rect[2], static_cast<int>(std::ceil(px.x1 - 0.001)));
    EXPECT_EQ(r.rect[3], static_cast<int>(std::ceil(px.y1 - 0.001)));
  }
  // The same file before the change: every seal valid, no content revision.
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
  signs = empties = nullptr;
  void* app2 = open_window(two);
  ASSERT_NE(app2, nullptr);
  WIN_InitSignList(app2, static_cast<pdfapp_t*>(app2)->docpath, &count, &signs, &empties);
  auto& l2 = *static_cast<vemo_sign_list*>(signs);
  ASSERT_EQ(l2.size(), 3u);
  EXPECT_EQ(l2[1].status, 1);
  EXPECT_EQ(l2[2].status, 1);
  EXPECT_EQ(static_cast<vemo_sign_list*>(empties)->size(), 2u);  // the fixture's Sig1 and Sig2

  // The window point at the middle of the last seal: it is the last one, and it verifies.
  const vemo_sign_record& last = l2[2];
  const char* docpath = static_cast<pdfapp_t*>(app2)->docpath;
  int x, y;
  centre_of(app2, last, &x, &y);
  EXPECT_EQ(WIN_IsLastSeal(app2, x, y, signs, 3), 0);
  EXPECT_EQ(WIN_IsLastSeal(app2, x, y, signs, 2), -1);
  char time[256] = {0};
  EXPECT_EQ(WIN_VerifySingleByPos(app2, x, y, time, signs, 3), 0);
  EXPECT_EQ(std::string(time), std::string(last.time));

  // Export before that seal: the first sealed revision, byte for byte.
  std::string before = dir_ + "/before.pdf";
  EXPECT_EQ(WIN_ExportPDFBeforeSign(app2, x, y, docpath, before.c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + before + " " + dir_ + "/doc1.pdf"), 0);
  // The export is a new file: a new one gets 0666 less the umask (not the document's 0640), a
  // replaced one keeps its own, and nothing is left beside them.
  ASSERT_EQ(::chmod(docpath, 0640), 0);
  ASSERT_EQ(::chmod(before.c_str(), 0604), 0);
  const std::string fresh = dir_ + "/before-private.pdf";
  const mode_t mask = ::umask(022);
  EXPECT_EQ(WIN_ExportPDFBeforeSign(app2, x, y, docpath, fresh.c_str()), 0);
  EXPECT_EQ(WIN_ExportPDFBeforeSign(app2, x, y, docpath, before.c_str()), 0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(before.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(kvf::run("cmp " + fresh + " " + dir_ + "/doc1.pdf"), 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind(".vmo", 0), std::string::npos) << entry.path();
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
}

TEST_F(VerifyExports, SignaturesSharingANameAreBothListed) {
  // Two different fields both named "Twin", each signed by the device; then a byte that
  // only the second signature covers is changed.
  kvf::Update u1, u2;
  u1.sign_widget = 4;
  u1.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (Twin) /Rect [100 600 250 700] /F 4 /P 3 0 R";
  u1.sign = kvf::library_signer();
  u2.sign_widget = 6;
  u2.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (Twin) /Rect [300 600 450 700] /F 4 /P 3 0 R";
  u2.sign = kvf::library_signer();
  // Both fields carry the name before the first signature: renaming a field later is a
  // change of the signed document.
  std::string named = kvf::base_pdf();
  for (const char* old_name : {"(Sig1)", "(Sig2)"}) named.replace(named.find(old_name), 6, "(Twin)");
  std::string s = kvf::append_update(kvf::append_update(named, u1, nullptr), u2, nullptr);
  std::string good = dir_ + "/twins.pdf", bad = dir_ + "/twins-bad.pdf";
  kvf::write_file(good, s);
  // A digit of the second signature's own date: moving the second field instead would be
  // a change of the document the first signature covered.
  size_t at = s.rfind("/M (D:2026");
  s[at + 9] = '7';
  kvf::write_file(bad, s);
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(open_file(good), 0, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(PDF_Client_Verify(open_file(bad), 0, &count), VEMO_ERR_VERIFY);
  EXPECT_EQ(PDF_Client_Verify(open_file(bad), 1, &count), 0);  // the first one alone holds

  void* app = open_window(bad);
  ASSERT_NE(app, nullptr);
  void* signs = nullptr;
  void* empties = nullptr;
  WIN_InitSignList(app, static_cast<pdfapp_t*>(app)->docpath, &count, &signs, &empties);
  ASSERT_NE(signs, nullptr);
  auto& list = *static_cast<vemo_sign_list*>(signs);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].status, 1);
  EXPECT_EQ(list[2].status, 4);
  EXPECT_STREQ(list[1].name, "Twin");
  EXPECT_STREQ(list[2].name, "Twin");
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
}

TEST_F(VerifyExports, ParallelSignatureEndsWhereItsRevisionEnds) {
  // A parallel signature whose two range pairs do not say where it ends is placed at the end
  // of the revision that adds it. That revision also rewrites the page content with a stream
  // whose text holds "%%EOF" lines after the field: they close no revision. A later unsigned
  // revision keeps the right end apart from the file's size.
  kvf::Update u;
  u.sign_widget = 4;
  u.widget = "/Type /Annot /Subtype /Widget /FT /ParallelSig /T (Par1) /Rect [100 600 250 700] /F 4 /P 3 0 R";
  u.sign = kvf::library_signer();
  const std::string content = "% page text\n%%EOF\nBT /F1 24 Tf 72 720 Td (Hello %%EOF) Tj ET\n%%EOF";
  u.objects[5] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  const std::string signed_rev = kvf::append_update(kvf::base_pdf(), u, nullptr);
  const size_t field_at = signed_rev.find("/T (Par1)");
  ASSERT_NE(field_at, std::string::npos);
  ASSERT_LT(field_at, signed_rev.find("\n%%EOF\n", field_at)) << "the fixture must put a stream %%EOF after the field";
  ASSERT_LT(signed_rev.find("\n%%EOF\n", field_at) + 7, signed_rev.size());
  const std::string path = dir_ + "/parallel.pdf";
  kvf::write_file(path, kvf::append_content_change(signed_rev, "later"));
  std::string check;
  EXPECT_EQ(kvf::run("qpdf --check '" + path + "'", &check), 0) << check;

  void* app = open_window(path);
  ASSERT_NE(app, nullptr);
  vemo_seal_list sealed, empty;
  ASSERT_EQ(WIN_GetSeals(app, &sealed, &empty, 0), 1);
  EXPECT_EQ(sealed[0].kind8, 1);
  EXPECT_STREQ(sealed[0].name, "Par1");
  EXPECT_EQ(sealed[0].covered_end, static_cast<int64_t>(signed_rev.size()));

  // The sign list takes only seals that end where a revision ends: the seal is listed.
  void* signs = nullptr;
  void* empties = nullptr;
  int count = 0;
  WIN_InitSignList(app, static_cast<pdfapp_t*>(app)->docpath, &count, &signs, &empties);
  ASSERT_NE(signs, nullptr);
  const auto& list = *static_cast<vemo_sign_list*>(signs);
  EXPECT_EQ(count, 1);
  const bool listed = std::any_of(list.begin(), list.end(), [](const vemo_sign_record& r) {
    return r.present && std::strcmp(r.name, "Par1") == 0;
  });
  EXPECT_TRUE(listed);
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
}

TEST_F(VerifyExports, QueriesByWindowPosition) {
  std::string one = sealed(1);
  void* app = open_window(one);
  ASSERT_NE(app, nullptr);
  void* signs = nullptr;
  void* empties = nullptr;
  int count = 0;
  auto* a = static_cast<pdfapp_t*>(app);
  WIN_InitSignList(app, a->docpath, &count, &signs, &empties);
  auto& list = *static_cast<vemo_sign_list*>(signs);
  ASSERT_EQ(list.size(), 2u);
  int x, y;
  centre_of(app, list[1], &x, &y);

  // The certificate by position is the one inside the PKCS#7 by position (openssl reads it).
  int certlen = 0, p7len = 0, clen = 0;
  ASSERT_EQ(WIN_GetCertByPos(app, x, y, nullptr, &certlen), 0);
  std::vector<unsigned char> cert(static_cast<size_t>(certlen) + 1);
  int keep = certlen;
  ASSERT_EQ(WIN_GetCertByPos(app, x, y, cert.data(), &certlen), 0);
  EXPECT_EQ(certlen, keep);
  ASSERT_EQ(WIN_GetSigValueByPos(app, x, y, nullptr, &p7len, nullptr, &clen), 0);
  std::vector<unsigned char> p7(static_cast<size_t>(p7len)), content(static_cast<size_t>(clen));
  ASSERT_EQ(WIN_GetSigValueByPos(app, x, y, p7.data(), &p7len, content.data(), &clen), 0);
  kvf::write_file(dir_ + "/p7.der", std::string(p7.begin(), p7.end()));
  kvf::write_file(dir_ + "/content.bin", std::string(content.begin(), content.end()));
  EXPECT_EQ(kvf::run("openssl pkcs7 -inform DER -in " + dir_ + "/p7.der -print_certs | openssl x509 -outform DER -out " +
                     dir_ + "/signer.der"),
            0);
  EXPECT_EQ(kvf::read_file(dir_ + "/signer.der"), std::string(cert.begin(), cert.begin() + certlen));
  std::string out;
  EXPECT_EQ(kvf::run("openssl cms -verify -binary -inform DER -in " + dir_ + "/p7.der -content " + dir_ +
                         "/content.bin -CAfile " + root_ + "/dev/ca.pem -purpose any -out /dev/null",
                     &out),
            0)
      << out;
  EXPECT_EQ(WIN_VerifyCertByPos(app, x, y, 1, ""), 0);
  EXPECT_EQ(WIN_VerifyTimeStampByPos(app, x, y), 0);
  int tlen = 0;
  ASSERT_EQ(WIN_GetTimeStampByPos(app, x, y, 6, nullptr, &tlen), 0);
  int type = -1;
  EXPECT_EQ(WIN_GetSignType(app, x, y, &type), 0);
  EXPECT_EQ(type, 1);  // an RSA seal is a Widget annotation

  // Empty page space.
  EXPECT_EQ(WIN_GetCertByPos(app, 5, 5, nullptr, &certlen), 1);
  EXPECT_EQ(WIN_VerifyTimeStampByPos(app, 5, 5), VEMO_ERR_NO_SIG_AT_POINT);

  // The last seal's page, and a point on an empty field: no earlier revision to export, an
  // error rather than an empty file.
  int page = 0, top = -1;
  EXPECT_EQ(Win_GetLastSign(app, &page, &top), 0);
  EXPECT_EQ(page, 1);
  EXPECT_GT(top, 0);
  auto& empty = *static_cast<vemo_sign_list*>(empties);
  ASSERT_FALSE(empty.empty());
  centre_of(app, empty[0], &x, &y);
  std::string before = dir_ + "/nothing.pdf";
  EXPECT_EQ(WIN_ExportPDFBeforeSign(app, x, y, a->docpath, before.c_str()), VEMO_ERR_WIN_REVISIONS);
  EXPECT_NE(access(before.c_str(), F_OK), 0);
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
}

TEST_F(VerifyExports, Sm2SealsVerifyToo) {
  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  std::string two = sealed(2);
  ASSERT_EQ(SetCurrentCertID("rsa-signer"), 0);
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(open_file(two), 0, &count), 0);
  EXPECT_EQ(count, 2);
  std::string changed = dir_ + "/sm2-changed.pdf";
  kvf::write_file(changed, kvf::append_content_change(kvf::read_file(two), "after"));
  EXPECT_EQ(PDF_Client_Verify(open_file(changed), 2, &count), VEMO_ERR_VERIFY);
  // Removal by the SM2 signer's own key gives back the first sealed file.
  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  std::string out = dir_ + "/sm2-removed.pdf";
  EXPECT_EQ(PDF_Client_RemoveSeal(open_file(two), u16(two).c_str(), u16(out).c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + out + " " + dir_ + "/doc1.pdf"), 0);
  // The RSA key is not the signer's.
  ASSERT_EQ(SetCurrentCertID("rsa-signer"), 0);
  EXPECT_EQ(PDF_Client_RemoveSeal(open_file(two), u16(two).c_str(), u16(out).c_str()), VEMO_ERR_NOT_SIGNER);
}

TEST_F(VerifyExports, UnsignedDocumentListsOnlyItsFirstRevision) {
  std::string plain = dir_ + "/plain.pdf";
  kvf::write_file(plain, kvf::append_content_change(kvf::base_pdf(), "edited"));
  void* app = nullptr;
  ASSERT_EQ(WIN_Open(&app), 0);
  apps_.push_back(app);
  ASSERT_EQ(WIN_OpenFile(app, u16(plain).c_str()), 0);
  void* signs = nullptr;
  void* empties = nullptr;
  int count = -1;
  WIN_InitSignList(app, static_cast<pdfapp_t*>(app)->docpath, &count, &signs, &empties);
  ASSERT_NE(signs, nullptr);
  auto& list = *static_cast<vemo_sign_list*>(signs);
  EXPECT_EQ(count, 0);
  // Opening an unsigned file rewrites it as one revision: only the first record.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].present, 0);
  EXPECT_EQ(list[0].status, 0);
  auto& empty = *static_cast<vemo_sign_list*>(empties);
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0].page, 1);
  EXPECT_EQ(empty[0].status, 0);
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
  WIN_ReleaseSignList(nullptr);
}

TEST_F(VerifyExports, RemovingTheLastSealGivesTheEarlierFile) {
  std::string two = sealed(2);
  std::string contract = dir_ + "/contract.pdf";
  kvf::write_file(contract, kvf::read_file(two));
  void* app = open_file(contract);
  EXPECT_EQ(WIN_RemoveSeal(app, contract.c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + dir_ + "/contract_remove.tmp " + dir_ + "/doc1.pdf"), 0);
  std::string out = dir_ + "/removed.pdf";
  EXPECT_EQ(PDF_Client_RemoveSeal(app, u16(contract).c_str(), u16(out).c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + out + " " + dir_ + "/doc1.pdf"), 0);

  // With a later unsigned revision, the seal and that revision go.
  std::string later = dir_ + "/later.pdf";
  kvf::write_file(later, kvf::append_content_change(kvf::read_file(two), "later"));
  EXPECT_EQ(PDF_Client_RemoveSeal(open_file(later), u16(later).c_str(), u16(out).c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + out + " " + dir_ + "/doc1.pdf"), 0);

  // Someone else's key: the device's signature does not verify with the signer's certificate.
  auto other = kvf::make_identity("Other Signer", dir_);
  kvf::Update u;
  u.sign_widget = 4;
  std::string foreign = dir_ + "/foreign.pdf";
  kvf::write_file(foreign, kvf::append_update(kvf::base_pdf(), u, other.get()));
  kvf::write_file(foreign, kvf::append_update(kvf::read_file(foreign), [] {
                    kvf::Update v;
                    v.sign_widget = 6;
                    return v;
                  }(), other.get()));
  EXPECT_EQ(PDF_Client_RemoveSeal(open_file(foreign), u16(foreign).c_str(), u16(dir_ + "/f.pdf").c_str()),
            VEMO_ERR_NOT_SIGNER);
  EXPECT_NE(access((dir_ + "/f.pdf").c_str(), F_OK), 0);

  // No seal at all: a message and -2010.
  boxes().clear();
  std::string plain = dir_ + "/plain.pdf";
  kvf::write_file(plain, kvf::base_pdf());
  EXPECT_EQ(WIN_RemoveSeal(open_file(plain), plain.c_str()), VEMO_ERR_NO_SIGNATURE);
  EXPECT_EQ(boxes().size(), 1u);
}

// The removal and the revision export write a regular file or a new one, nothing else: a
// device node, a FIFO, a socket, a folder, a link to one of them, a loop of links or a chain of
// links longer than the system follows is refused with -2022 and stays what it was. Through a
// link to a regular file the file is written, as before.
TEST_F(VerifyExports, RemovalAndRevisionExportRefuseOutputsThatAreNotRegularFiles) {
  const std::string two = sealed(2), nodes = dir_ + "/nodes";
  ASSERT_EQ(::mkdir(nodes.c_str(), 0700), 0);
  std::string why;
  ASSERT_TRUE(vtest::make_output_nodes(nodes, &why)) << why;
  auto states = [&] { return vtest::folder_states(nodes); };
  const auto before = states();

  void* file_app = open_file(two);
  void* win = open_window(two);
  ASSERT_NE(win, nullptr);
  void* signs = nullptr;
  void* empties = nullptr;
  int count = 0;
  auto* a = static_cast<pdfapp_t*>(win);
  WIN_InitSignList(win, a->docpath, &count, &signs, &empties);
  const auto& list = *static_cast<vemo_sign_list*>(signs);
  ASSERT_FALSE(list.empty());
  int x, y;
  centre_of(win, list.back(), &x, &y);

  for (const vtest::OutputNode& node : vtest::output_nodes()) {
    if (node.needs_root && ::geteuid() != 0) continue;
    SCOPED_TRACE(node.name);
    const std::string out = nodes + "/" + node.name;
    EXPECT_EQ(PDF_Client_RemoveSeal(file_app, u16(two).c_str(), u16(out).c_str()), VEMO_ERR_IN_USE);
    EXPECT_EQ(WIN_ExportPDFBeforeSign(win, x, y, a->docpath, out.c_str()), VEMO_ERR_IN_USE);
  }
  EXPECT_EQ(states(), before);
  EXPECT_TRUE(std::filesystem::is_empty(nodes + "/folder"));

  // A link to a regular file is still written through, and stays a link.
  const std::string target = dir_ + "/earlier.pdf", link = nodes + "/link.pdf";
  kvf::write_file(target, "an earlier file");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(PDF_Client_RemoveSeal(file_app, u16(two).c_str(), u16(link).c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + target + " " + dir_ + "/doc1.pdf"), 0);
  kvf::write_file(target, "an earlier file");
  EXPECT_EQ(WIN_ExportPDFBeforeSign(win, x, y, a->docpath, link.c_str()), 0);
  EXPECT_EQ(kvf::run("cmp " + target + " " + dir_ + "/doc1.pdf"), 0);
  EXPECT_EQ(vtest::node_state(link), "link to " + target);
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
}

TEST_F(VerifyExports, CertificateInfoAndPropertiesStayInsideTheirBuffers) {
  std::string one = sealed(1);
  void* app = open_file(one);
  unsigned char info[2048 + 8];
  memset(info, 0xEE, sizeof info);
  memset(info, 0, 2048);
  EXPECT_EQ(PDF_Client_GetCertiInfo(app, 1, 17, info), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(info), "RSA Demo Signer");
  EXPECT_EQ(info[2048], 0xEE);
  EXPECT_EQ(PDF_Client_GetCertiInfo(app, 2, 17, info), VEMO_ERR_NO_SIGNATURE);
  EXPECT_EQ(PDF_Client_GetCertiInfo(app, 0, 17, info), VEMO_ERR_ARGUMENT);
  vemo_sig_property props;
  memset(&props, 0x11, sizeof props);
  EXPECT_EQ(PDF_Client_GetSigProperty(app, 1, &props), 0);
  EXPECT_EQ(std::string(props.M).rfind("D:", 0), 0u);
  EXPECT_EQ(props.M[127], 0);
  EXPECT_EQ(props.ContactInfo[511], 0);
  // Both members check the record, the number and the output the same way.
  EXPECT_EQ(PDF_Client_GetCertiInfo(nullptr, 1, 17, info), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_GetCertiInfo(app, 1, 17, nullptr), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_GetSigProperty(nullptr, 1, &props), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_GetSigProperty(app, 0, &props), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_GetSigProperty(app, 1, nullptr), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_GetSigProperty(app, 2, &props), VEMO_ERR_NO_SIGNATURE);
}

namespace {

// A one-shot HTTP server on 127.0.0.1: records the request body, answers "stored" with the
// given status.
struct TinyServer {
  int fd = -1;
  int port = 0;
  std::string body;
  std::thread th;
  std::atomic<bool> got{false};
  explicit TinyServer(std::string status = "200 OK") {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 1);
    th = std::thread([this, status] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[65536];
      size_t want = std::string::npos;
      while (true) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
        size_t h = req.find("\r\n\r\n");
        if (h != std::string::npos && want == std::string::npos) {
          size_t cl = req.find("Content-Length:");
          if (cl == std::string::npos) cl = req.find("content-length:");
          want = h + 4 + (cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 15)));
        }
        if (want != std::string::npos && req.size() >= want) break;
      }
      size_t h = req.find("\r\n\r\n");
      if (h != std::string::npos) body = req.substr(h + 4);
      got = true;
      std::string ans = "HTTP/1.1 " + status +
                        "\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 6\r\nConnection: close\r\n\r\nstored";
      send(c, ans.data(), ans.size(), 0);
      close(c);
    });
  }
  ~TinyServer() {
    shutdown(fd, SHUT_RDWR);
    close(fd);
    if (th.joinable()) th.join();
  }
};

}  // namespace

TEST_F(VerifyExports, SubmissionGoesOnlyToAllowedServers) {
  std::string one = sealed(1);
  // The fixture's two empty fields stay empty: fill them so the document is complete.
  kvf::Update u1, u2;
  u1.sign_widget = 4;
  u2.sign_widget = 6;
  auto id = kvf::make_identity("Filler", dir_);
  std::string full = dir_ + "/full.pdf";
  kvf::write_file(full, kvf::append_update(kvf::append_update(kvf::read_file(one), u1, id.get()), u2, id.get()));

  TinyServer server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/archive";
  std::string answer = dir_ + "/answer.txt";
  void* app = open_file(full);
  // Not in the settings: refused, nothing sent.
  EXPECT_EQ(WIN_SubmitPdf(app, url.c_str(), full.c_str(), answer.c_str()), VEMO_ERR_SERVER);
  EXPECT_FALSE(server.got);
  ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue,
                                 "http://127.0.0.1:" + std::to_string(server.port)));
  EXPECT_EQ(WIN_SubmitPdf(app, "http://192.0.2.1/archive", full.c_str(), answer.c_str()), VEMO_ERR_SERVER);
  EXPECT_EQ(WIN_SubmitPdf(app, url.c_str(), full.c_str(), answer.c_str()), 0);
  EXPECT_EQ(server.body, kvf::read_file(full));
  EXPECT_EQ(kvf::read_file(answer), "stored");

  // A document with an empty field is not sent.
  EXPECT_EQ(WIN_SubmitPdf(open_file(one), url.c_str(), one.c_str(), answer.c_str()), VEMO_ERR_EMPTY_FIELDS);
}

// Once the server took the document the submission has succeeded: an answer file that cannot
// be made (its folder missing, a FIFO or a folder in its place) changes nothing of the result
// 0, since a caller that saw a failure would send the document a second time. The log says
// why the answer is missing.
// The answer place is looked at before the document goes: a folder or a FIFO can never hold
// the answer, so nothing is sent (-2022). A place that fails only when written (a folder that
// does not exist) is found after the server has the document, which then answers 0.
TEST_F(VerifyExports, SubmissionThatWasPostedAnswersZeroWhateverBecomesOfTheAnswerFile) {
  std::string one = sealed(1);
  kvf::Update u1, u2;
  u1.sign_widget = 4;
  u2.sign_widget = 6;
  auto id = kvf::make_identity("Filler", dir_);
  std::string full = dir_ + "/full.pdf";
  kvf::write_file(full, kvf::append_update(kvf::append_update(kvf::read_file(one), u1, id.get()), u2, id.get()));
  void* app = open_file(full);
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0700), 0);
  for (const char* answer : {"no-such-folder/answer.txt", "fifo", "folder"}) {
    SCOPED_TRACE(answer);
    TinyServer server;
    ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue,
                                   "http://127.0.0.1:" + std::to_string(server.port)));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/archive";
    const std::string log_before = kvf::read_file(vemo_log_get_path());
    const bool never_a_file = std::string(answer) != "no-such-folder/answer.txt";
    EXPECT_EQ(WIN_SubmitPdf(app, url.c_str(), full.c_str(), (dir_ + "/" + answer).c_str()),
              never_a_file ? VEMO_ERR_IN_USE : 0);
    const std::string log = kvf::read_file(vemo_log_get_path());
    const size_t from = log_before.size() > log.size() ? 0 : log_before.size();
    if (never_a_file) {
      EXPECT_FALSE(server.got);
      EXPECT_NE(log.find(dir_ + "/" + answer + " is ", from), std::string::npos);
      continue;
    }
    EXPECT_TRUE(server.got);
    EXPECT_EQ(server.body, kvf::read_file(full));
    EXPECT_NE(log.find("the document was sent, but its answer cannot be written to " + dir_ + "/" + answer, from),
              std::string::npos);
  }
  EXPECT_EQ(vtest::node_state(dir_ + "/fifo"), "fifo");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/folder"));
}

// A server that answers anything but success (a redirect included, which is not followed) has
// not taken the document: the submission fails and writes no answer file.
TEST_F(VerifyExports, SubmissionToAServerThatDoesNotSucceedWritesNothing) {
  std::string one = sealed(1);
  kvf::Update u1, u2;
  u1.sign_widget = 4;
  u2.sign_widget = 6;
  auto id = kvf::make_identity("Filler", dir_);
  std::string full = dir_ + "/full.pdf";
  kvf::write_file(full, kvf::append_update(kvf::append_update(kvf::read_file(one), u1, id.get()), u2, id.get()));
  void* app = open_file(full);
  for (const char* status : {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                             "308 Permanent Redirect", "404 Not Found"}) {
    SCOPED_TRACE(status);
    TinyServer server(status);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/archive";
    ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue,
                                   "http://127.0.0.1:" + std::to_string(server.port)));
    const std::string answer = dir_ + "/answer.txt";
    std::remove(answer.c_str());
    EXPECT_NE(WIN_SubmitPdf(app, url.c_str(), full.c_str(), answer.c_str()), 0);
    EXPECT_TRUE(server.got);
    struct stat st {};
    EXPECT_NE(stat(answer.c_str(), &st), 0);
  }
}
