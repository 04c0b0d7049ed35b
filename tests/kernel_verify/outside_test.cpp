// Documents from outside the project, through the kernel's exports and the real certificate
// library only: signatures made by pdfsig (NSS, BER PKCS#7) and mutool, invisible
// signatures sealed over again, a CJK field name as other readers see it, and the modes of
// sealed files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "seal_exports.h"
#include "verify_signlist.h"
#include "view_exports.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

class Outside : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
    id_ = kvf::make_identity("Outside Signer", root_);
  }
  void SetUp() override { dir_ = kvf::temp_dir(); }
  void TearDown() override {
    for (void* a : apps_) PDF_Client_CloseFile(a);
  }

  void* open_file(const std::string& in) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    const std::string work = dir_ + "/work" + std::to_string(apps_.size()) + ".pdf";
    EXPECT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(work).c_str()), 0);
    return app;
  }

  // PDF_Client_Verify over every signature; the count of signatures into *count.
  int verify(const std::string& path, int* count = nullptr) {
    int n = -1;
    const int rc = PDF_Client_Verify(open_file(path), 0, &n);
    if (count) *count = n;
    return rc;
  }

  // Seals `in` by the kernel into `out` with the device's RSA certificate.
  int kernel_seal(const std::string& in, const std::string& out, const std::string& name, float x = 300,
                  float y = 300) {
    void* app = open_file(in);
    const int rc = PDF_Client_SealByCoordinate(app, 1, x, y, 0, u16(name).c_str());
    if (rc != 0) return rc;
    return PDF_Client_OutFile(app, u16(out).c_str());
  }

  // The names of the signatures in the kernel's sign list of `path`.
  std::vector<std::string> sign_list_names(const std::string& path) {
    void* app = open_file(path);
    void* signs = nullptr;
    void* empties = nullptr;
    int count = 0;
    WIN_InitSignList(app, static_cast<pdfapp_t*>(app)->docpath, &count, &signs, &empties);
    std::vector<std::string> names;
    if (signs)
      for (const vemo_sign_record& r : *static_cast<vemo_sign_list*>(signs))
        if (r.present) names.emplace_back(r.name);
    WIN_ReleaseSignList(signs);
    WIN_ReleaseSignList(empties);
    return names;
  }

  // A copy of `path` with one byte of the first revision's page content changed.
  std::string tampered(const std::string& path) {
    std::string bytes = kvf::read_file(path);
    const size_t at = bytes.find("Hello sealed world");
    EXPECT_NE(at, std::string::npos);
    bytes[at] = 'J';
    const std::string out = path.substr(0, path.size() - 4) + "-tampered.pdf";
    kvf::write_file(out, bytes);
    return out;
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
  std::string dir_;
  std::vector<void*> apps_;
};
std::string Outside::root_;
std::unique_ptr<kvf::Identity> Outside::id_;

}  // namespace

// pdfsig writes its PKCS#7 with indefinite (BER) lengths; mutool with definite ones. Both
// verify through PDF_Client_Verify and the certificate library, their tampered copies do
// not, and pdfsig agrees on each.
TEST_F(Outside, PdfsigAndMutoolSignaturesVerifyThroughTheExports) {
  const std::string base = dir_ + "/base.pdf";
  kvf::write_file(base, kvf::base_pdf());
  std::string out;
  const std::string nss = dir_ + "/nss";
  ASSERT_EQ(kvf::run("mkdir -p " + nss + " && certutil -N -d sql:" + nss + " --empty-password", &out), 0) << out;
  ASSERT_EQ(kvf::run("pk12util -i " + id_->p12_path + " -d sql:" + nss + " -W pw", &out), 0) << out;
  const std::string pdfsig = "pdfsig -nssdir sql:" + nss + " -nick \"Outside Signer\" -add-signature ";
  const std::string p1 = dir_ + "/pdfsig1.pdf", p2 = dir_ + "/pdfsig2.pdf", m1 = dir_ + "/mutool1.pdf";
  ASSERT_EQ(kvf::run(pdfsig + "-new-signature-field-name First " + base + " " + p1, &out), 0) << out;
  ASSERT_EQ(kvf::run(pdfsig + "-new-signature-field-name Second " + p1 + " " + p2, &out), 0) << out;
  ASSERT_EQ(kvf::run("mutool sign -s " + id_->p12_path + " -P pw -o " + m1 + " " + base + " 4", &out), 0) << out;
  // The pdfsig signature really is BER: its Contents start 30 80 (indefinite length).
  const std::string p1_bytes = kvf::read_file(p1);
  EXPECT_NE(p1_bytes.find("/Contents <3080"), std::string::npos);

  struct Case {
    std::string path;
    int signatures;
  } cases[] = {{p1, 1}, {p2, 2}, {m1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int count = 0;
    EXPECT_EQ(verify(c.path, &count), 0);
    EXPECT_EQ(count, c.signatures);
    kvf::run("pdfsig " + c.path, &out);
    EXPECT_EQ(count_of(out, "Signature is Valid"), c.signatures) << out;

    const std::string bad = tampered(c.path);
    EXPECT_EQ(verify(bad), VEMO_ERR_VERIFY);
    kvf::run("pdfsig " + bad, &out);
    EXPECT_EQ(count_of(out, "Signature is Valid"), 0) << out;
  }
}

// An invisible signature (no appearance, or an empty N stream without Resources) is a
// signature: the file counts as signed, is never rewritten, is sealed again as an
// incremental update over the bytes as they were, and its field is no empty field.
TEST_F(Outside, InvisibleSignatureIsSealedAgainOverTheFileAsItWas) {
  for (kvf::Update::Look look : {kvf::Update::Look::kNone, kvf::Update::Look::kEmptyStream}) {
    SCOPED_TRACE(look == kvf::Update::Look::kNone ? "no appearance" : "empty N stream");
    kvf::Update u;
    u.sign_widget = 4;
    u.look = look;
    u.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /Rect [0 0 0 0] /F 132 /P 3 0 R";
    const std::string in = dir_ + "/invisible.pdf", out = dir_ + "/sealed.pdf";
    const std::string signed_bytes = kvf::append_update(kvf::base_pdf(), u, id_.get());
    kvf::write_file(in, signed_bytes);
    EXPECT_EQ(WIN_GetSealCount(u16(in).c_str()), 1);
    EXPECT_EQ(verify(in), 0);
    // Opening it for work leaves the copy byte for byte as the input (no rewrite).
    void* app = open_file(in);
    EXPECT_EQ(PDF_Client_Seal_GetCount(app), 1);
    EXPECT_EQ(kvf::read_file(static_cast<pdfapp_t*>(app)->docpath), signed_bytes);
    // In-place signing refuses the signed field.
    EXPECT_EQ(PDF_Client_SealNullField(app, u"Sig1"), VEMO_ERR_NO_EMPTY_FIELD);

    ASSERT_EQ(kernel_seal(in, out, "Kernel"), 0);
    const std::string sealed = kvf::read_file(out);
    ASSERT_GT(sealed.size(), signed_bytes.size());
    EXPECT_EQ(sealed.compare(0, signed_bytes.size(), signed_bytes), 0) << "the input is no prefix of the output";
    int count = 0;
    EXPECT_EQ(verify(out, &count), 0);
    EXPECT_EQ(count, 2);
    std::string text;
    kvf::run("pdfsig " + out, &text);
    EXPECT_EQ(count_of(text, "Signature is Valid"), 2) << text;
    EXPECT_EQ(sign_list_names(out), (std::vector<std::string>{"Sig1", "Kernel"}));
  }
}

// A field name that is not ASCII is written as a UTF-16 text string: pdfsig shows it as
// given, and the kernel's sign list (and a name written by older versions as raw UTF-8
// bytes) read back the same.
TEST_F(Outside, CjkFieldNameReadsTheSameInPdfsigAndTheSignList) {
  const std::string in = dir_ + "/base.pdf", out = dir_ + "/sealed.pdf";
  kvf::write_file(in, kvf::base_pdf());
  const std::string name = "合同专用章";
  ASSERT_EQ(kernel_seal(in, out, name), 0);
  std::string text;
  kvf::run("pdfsig " + out, &text);
  EXPECT_NE(text.find("Signature Field Name: " + name), std::string::npos) << text;
  EXPECT_EQ(sign_list_names(out), std::vector<std::string>{name});
  EXPECT_NE(kvf::read_file(out).find("/T<FEFF5408540C4E1375287AE0>"), std::string::npos);

  // An older kernel wrote the name's UTF-8 bytes as they are: still listed by that name.
  kvf::Update u;
  u.sign_widget = 6;
  u.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (" + name + ") /Rect [300 600 450 700] /F 4 /P 3 0 R";
  const std::string raw = dir_ + "/raw.pdf";
  kvf::write_file(raw, kvf::append_update(kvf::base_pdf(), u, id_.get()));
  EXPECT_EQ(sign_list_names(raw), std::vector<std::string>{name});
}

// A sealed file is an ordinary file of the user: 0666 less the umask when new, the mode of
// the file it replaces otherwise; the kernel's private working files stay 0600.
TEST_F(Outside, SealedFileModeFollowsTheUmask) {
  const std::string in = dir_ + "/base.pdf";
  kvf::write_file(in, kvf::base_pdf());
  const mode_t saved = umask(022);
  struct Case {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}};
  for (const Case& c : cases) {
    umask(c.mask);
    const std::string out = dir_ + "/sealed-" + std::to_string(c.mask) + ".pdf";
    ASSERT_EQ(kernel_seal(in, out, "Mode"), 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mask;
  }
  // Sealing over an existing output keeps that file's mode.
  umask(022);
  const std::string kept = dir_ + "/kept.pdf";
  kvf::write_file(kept, "old");
  ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
  ASSERT_EQ(kernel_seal(in, kept, "Mode"), 0);
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  umask(saved);
}
