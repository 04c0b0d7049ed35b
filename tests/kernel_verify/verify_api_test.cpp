// The checks and readers as the seal list and the exports call them, over signatures made
// by the certificate library on a soft device (with and without a time-stamp authority)
// and by OpenSSL; outside tools (openssl, pdfsig) check what the readers hand out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "cryptane.h"
#include "fixture.h"
#include "verify_api.h"
#include "verify_doc.h"

using namespace vemo::verify;

namespace {

class VerifyApi : public ::testing::Test {
 protected:
  // Devices are made on first use (a few seconds each).
  static std::string device(const std::string& name, const std::string& options = "") {
    if (root_.empty()) root_ = kvf::temp_dir();
    std::string d = root_ + "/" + name;
    if (access(d.c_str(), F_OK) != 0) kvf::make_device(d, options);
    return d;
  }
  void SetUp() override {
    dir_ = kvf::temp_dir();
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("VEMO_DEVICE", device("dev").c_str(), 1);
    ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx_);
    fz_set_warning_callback(ctx_, nullptr, nullptr);
  }
  void TearDown() override {
    if (doc_) pdf_drop_document(ctx_, doc_);
    fz_drop_context(ctx_);
  }

  // Writes the bytes, opens them, and returns the field object of the widget `num`.
  pdf_obj* open(const std::string& bytes, int num = 4) {
    path_ = dir_ + "/doc" + std::to_string(++serial_) + ".pdf";
    kvf::write_file(path_, bytes);
    if (doc_) pdf_drop_document(ctx_, doc_);
    doc_ = mu::open_document(ctx_, path_.c_str());
    EXPECT_NE(doc_, nullptr);
    for (const SigField& f : list_signature_fields(ctx_, doc_))
      if (pdf_to_num(ctx_, f.field) == num) return f.field;
    return nullptr;
  }

  std::string signed_by_library(const std::string& m = "D:20260101120000+08'00'") {
    kvf::Update u;
    u.sign_widget = 4;
    u.sign = kvf::library_signer();
    u.m = m;
    return kvf::append_update(kvf::base_pdf(), u, nullptr);
  }

  static std::string root_;
  std::string dir_, path_;
  int serial_ = 0;
  fz_context* ctx_ = nullptr;
  pdf_document* doc_ = nullptr;
};
std::string VerifyApi::root_;

std::string bytes_of(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST_F(VerifyApi, LibrarySignatureVerifiesAndAChangeIsReported) {
  std::string one = signed_by_library();
  pdf_obj* w = open(one);
  ASSERT_NE(w, nullptr);
  char err[256] = {0};
  EXPECT_EQ(vemo_check_single(ctx_, doc_, w, path_.c_str(), err, 256), 0) << err;
  EXPECT_EQ(vemo_check_signature(ctx_, doc_, w, path_.c_str(), err, 256, 1, 1), 0) << err;
  std::string out;
  kvf::run("pdfsig " + path_, &out);
  EXPECT_NE(out.find("Signature is Valid"), std::string::npos) << out;

  w = open(kvf::append_content_change(one, "changed"));
  EXPECT_EQ(vemo_check_single(ctx_, doc_, w, path_.c_str(), err, 256), 0);  // the bytes still verify
  EXPECT_EQ(vemo_check_signature(ctx_, doc_, w, path_.c_str(), err, 256, 1, 1), 2);

  // A missing file is -1; an empty field is never valid.
  EXPECT_EQ(vemo_check_single(ctx_, doc_, w, (dir_ + "/gone.pdf").c_str(), err, 256), -1);
  pdf_obj* empty = open(one, 6);
  ASSERT_NE(empty, nullptr);
  err[0] = 0;
  EXPECT_EQ(vemo_check_single(ctx_, doc_, empty, path_.c_str(), err, 256), 1);
  EXPECT_STREQ(err, "Not signed");
  EXPECT_EQ(vemo_check_sign_time_stamp(ctx_, doc_, empty, path_.c_str(), err, 256, 1, 1), 1);
}

// Files past the big-file size verify as small ones do, and no copy of their covered bytes
// is left in the private folder (the library hashes them where they lie).
TEST_F(VerifyApi, BigFilesVerifyAndLeaveNoTemporaryFile) {
  std::string one = signed_by_library();
  pdf_obj* w = open(one);
  ASSERT_NE(w, nullptr);
  set_big_file_threshold(1024);  // every test file is "big" now
  std::string tmp = dir_ + "/vemo/vmouserpath";
  char err[256] = {0};
  EXPECT_EQ(vemo_check_single(ctx_, doc_, w, path_.c_str(), err, 256), 0) << err;
  EXPECT_EQ(vemo_check_signature(ctx_, doc_, w, path_.c_str(), err, 256, 1, 1), 0) << err;
  std::string out;
  kvf::run("if [ -d " + tmp + " ]; then ls -A " + tmp + "; fi", &out);
  EXPECT_EQ(out.find("vmo"), std::string::npos) << out;  // no temporary file left behind
  // A covered byte changed: the big-file road fails as the in-memory one does.
  std::string bad = one;
  bad[bad.find("Hello sealed world")] = 'J';
  w = open(bad);
  EXPECT_NE(vemo_check_single(ctx_, doc_, w, path_.c_str(), err, 256), 0);
  set_big_file_threshold(-1);
  EXPECT_EQ(big_file_threshold(), kBigFileThreshold);
}

// Several signatures are checked side by side; the answers are those of checking them one by
// one, in their order, with the library and with OpenSSL as a second opinion: the first
// holds, the second's value was changed, the third covers that change.
TEST_F(VerifyApi, SignaturesCheckedSideBySideAnswerAsOneByOne) {
  kvf::Update fields;
  std::string annots = "4 0 R 6 0 R";
  for (int num : {20, 21, 22}) {
    annots += " " + std::to_string(num) + " 0 R";
    fields.objects[num] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S" + std::to_string(num) + ") /Rect [" +
                          std::to_string(10 * num) + " 100 " + std::to_string(10 * num + 30) + " 140] /F 4 /P 3 0 R >>";
  }
  fields.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
                      "/Contents 5 0 R /Annots [" + annots + "] >>";
  std::string pdf = kvf::append_update(kvf::base_pdf(), fields, nullptr);
  std::vector<size_t> contents;  // where each signature's value starts
  for (int num : {20, 21, 22}) {
    kvf::Update u;
    u.sign_widget = num;
    u.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (S" + std::to_string(num) + ") /Rect [" +
               std::to_string(10 * num) + " 100 " + std::to_string(10 * num + 30) + " 140] /F 4 /P 3 0 R";
    u.sign = kvf::library_signer();
    const size_t before = pdf.size();
    pdf = kvf::append_update(pdf, u, nullptr);
    contents.push_back(pdf.find("/Contents <", before) + 11);
  }
  char& digit = pdf[contents[1] + 600];  // inside the second signature's value
  digit = digit == '0' ? '1' : '0';
  ASSERT_NE(open(pdf, 20), nullptr);
  auto file = DocFile::open(path_);
  ASSERT_TRUE(file);
  const std::vector<SigVerdict> side_by_side = verify_document(ctx_, doc_, *file, library_checker());
  ASSERT_EQ(side_by_side.size(), 3u);
  const std::vector<SigField> all = list_signature_fields(ctx_, doc_);
  const P7Checker openssl{&kvf::openssl_verify_data, &kvf::openssl_verify_file, {}, {}};
  size_t k = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].empty) continue;
    const CheckResult one = verify_field(ctx_, doc_, all, i, *file, library_checker(), true);
    EXPECT_EQ(side_by_side[k].result.code, one.code) << k;
    EXPECT_EQ(side_by_side[k].result.text, one.text) << k;
    EXPECT_EQ(one.code == 0, k == 0) << k << ": " << one.text;
    EXPECT_EQ(verify_field(ctx_, doc_, all, i, *file, openssl, true).code == 0, k == 0) << k;
    ++k;
  }
}

TEST_F(VerifyApi, ExtractedPiecesAgreeWithOpenssl) {
  pdf_obj* w = open(signed_by_library());
  ASSERT_NE(w, nullptr);
  int p7len = 0, clen = 0;
  ASSERT_EQ(vemo_extract_sig_info(ctx_, doc_, w, 6, 1, path_.c_str(), nullptr, &p7len, nullptr, &clen), 0);
  ASSERT_GT(p7len, 0);
  EXPECT_LT(p7len, 8192);  // the DER length, not the reservation
  std::vector<unsigned char> p7(static_cast<size_t>(p7len) + 1), content(static_cast<size_t>(clen) + 1);
  ASSERT_EQ(vemo_extract_sig_info(ctx_, doc_, w, 6, 1, path_.c_str(), p7.data(), &p7len, content.data(), &clen), 0);
  p7.resize(static_cast<size_t>(p7len));
  content.resize(static_cast<size_t>(clen));
  kvf::write_file(dir_ + "/sig.p7", bytes_of(p7));
  kvf::write_file(dir_ + "/content.bin", bytes_of(content));
  std::string out;
  EXPECT_EQ(kvf::run("openssl cms -verify -binary -inform DER -in " + dir_ + "/sig.p7 -content " + dir_ +
                         "/content.bin -CAfile " + device("dev") + "/ca.pem -purpose any -out /dev/null",
                     &out),
            0)
      << out;

  // The signer certificate: the one openssl finds in the PKCS#7.
  int certlen = 0;
  ASSERT_EQ(vemo_extract_cert(ctx_, doc_, w, 6, 1, nullptr, &certlen, path_.c_str()), 0);
  std::vector<unsigned char> cert(static_cast<size_t>(certlen) + 1, 0);
  ASSERT_EQ(vemo_extract_cert(ctx_, doc_, w, 6, 1, cert.data(), &certlen, path_.c_str()), 0);
  ASSERT_EQ(kvf::run("openssl pkcs7 -inform DER -in " + dir_ + "/sig.p7 -print_certs | openssl x509 -outform DER -out " +
                     dir_ + "/signer.der"),
            0);
  std::string expected = kvf::read_file(dir_ + "/signer.der");
  EXPECT_EQ(std::string(cert.begin(), cert.begin() + certlen), expected);

  // The same through the 2048-byte reader: field 0 the certificate, field 17 the signer.
  unsigned char info[2048 + 16];
  memset(info, 0xEE, sizeof info);
  memset(info, 0, 2048);
  ASSERT_EQ(vemo_extract_certi_info(ctx_, doc_, w, 0, info, path_.c_str()), 0);
  EXPECT_EQ(std::string(info, info + expected.size()), expected);
  memset(info, 0, 2048);
  ASSERT_EQ(vemo_extract_certi_info(ctx_, doc_, w, 17, info, path_.c_str()), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(info)).find("RSA Demo Signer"), std::string::npos) << info;
  EXPECT_EQ(info[2048], 0xEE);
}

TEST_F(VerifyApi, LongCertificateIsRefusedNotOverflowed) {
  auto big = kvf::make_identity("Long Subject", dir_, -1, 365, 60);  // field 7 is the whole subject
  kvf::Update u;
  u.sign_widget = 4;
  u.reserve = 16384;
  pdf_obj* w = open(kvf::append_update(kvf::base_pdf(), u, big.get()));
  ASSERT_NE(w, nullptr);
  unsigned char info[2048 + 64];
  memset(info, 0xEE, sizeof info);
  memset(info, 0, 2048);
  EXPECT_EQ(vemo_extract_certi_info(ctx_, doc_, w, 7, info, path_.c_str()), kCertInfoTooLong);
  EXPECT_EQ(vemo_extract_certi_info(ctx_, doc_, w, 0, info, path_.c_str()), kCertInfoTooLong);
  for (int i = 2048; i < 2048 + 64; ++i) ASSERT_EQ(info[i], 0xEE);
  // A short field of the same certificate still fits.
  EXPECT_EQ(vemo_extract_certi_info(ctx_, doc_, w, 2, info, path_.c_str()), 0);
}

TEST_F(VerifyApi, TimeStampsInsideSignatures) {
  pdf_obj* w = open(signed_by_library());
  char err[256] = {0};
  EXPECT_EQ(vemo_check_single_time_stamp(ctx_, doc_, w, path_.c_str(), err, 256), 0) << err;
  int len = 0;
  ASSERT_EQ(vemo_get_single_time_stamp_info(ctx_, doc_, w, path_.c_str(), err, 256, 6, nullptr, &len), 0);
  std::vector<unsigned char> t(static_cast<size_t>(len) + 1, 0);
  int cap = len + 1;
  ASSERT_EQ(vemo_get_single_time_stamp_info(ctx_, doc_, w, path_.c_str(), err, 256, 6, t.data(), &cap), 0);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  EXPECT_EQ(sscanf(reinterpret_cast<char*>(t.data()), "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &s), 6);
  EXPECT_GE(y, 2024);

  // A signature without a token: the library's "no time stamp" answer.
  auto id = kvf::make_identity("No Token", dir_);
  kvf::Update u;
  u.sign_widget = 4;
  w = open(kvf::append_update(kvf::base_pdf(), u, id.get()));
  EXPECT_EQ(vemo_check_single_time_stamp(ctx_, doc_, w, path_.c_str(), err, 256), CRY_ERR_NO_TIMESTAMP);
}

TEST_F(VerifyApi, CertificateJudgedAtTheTokenTimeNotAtTheWrittenTime) {
  // The signer's certificate was valid in 2001-2002 only; the signature claims June 2001 in
  // its M entry, which anyone can write.
  const std::string m2001 = "D:20010601120000+08'00'";
  auto old = kvf::device_identity(device("expired", "--expired"));
  setenv("VEMO_DEVICE", device("expired").c_str(), 1);
  kvf::Update u;
  u.sign_widget = 4;
  u.m = m2001;
  u.sign = [&](const std::string& data) { return kvf::sign_with(*old, data); };
  pdf_obj* w = open(kvf::append_update(kvf::base_pdf(), u, nullptr));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(vemo_check_cert_time(ctx_, doc_, w, 6, false, path_.c_str()), 0);  // no token: M decides

  // The same signature with a time-stamp token attached that belongs to another signature
  // (made today by the current device): the token does not verify, so M is not believed
  // and the expired certificate fails.
  setenv("VEMO_DEVICE", device("dev").c_str(), 1);
  std::vector<unsigned char> other = kvf::library_signer()("other data");
  setenv("VEMO_DEVICE", device("expired").c_str(), 1);
  u.sign = [&](const std::string& data) { return kvf::sign_with(*old, data, other); };
  w = open(kvf::append_update(kvf::base_pdf(), u, nullptr));
  char err[256] = {0};
  EXPECT_NE(vemo_check_single_time_stamp(ctx_, doc_, w, path_.c_str(), err, 256), 0);
  EXPECT_EQ(vemo_check_cert_time(ctx_, doc_, w, 6, false, path_.c_str()), CRY_ERR_CERT_TIME);

  // A current certificate with a valid token passes.
  setenv("VEMO_DEVICE", device("dev").c_str(), 1);
  w = open(signed_by_library());
  EXPECT_EQ(vemo_check_cert_time(ctx_, doc_, w, 6, false, path_.c_str()), 0);
}

TEST(SigningTime, Normalisation) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(normalise_time("D:20240102030405+08'00'"), "2024-01-01 19:04:05");
  EXPECT_EQ(normalise_time("D:20240102030405Z"), "2024-01-02 03:04:05");
  EXPECT_EQ(normalise_time("2024年1月2日3时4分5秒"), "2024-01-02 03:04:05");
  EXPECT_EQ(normalise_time("yesterday"), "yesterday");
  EXPECT_EQ(normalise_time("D:garbage"), "D:garbage");
  EXPECT_EQ(timestamp_time_local("20240102030405"), "2024-01-02 03:04:05");
  EXPECT_EQ(timestamp_time_local("2024"), "");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(normalise_time("D:20240102030405+08'00'"), "2024-01-02 03:04:05");
  unsetenv("TZ");
  tzset();
}

namespace {

// A page whose annotation list (object 4) is `annots`: the link 5, the signature widget 6 (a
// field of the form), widgets written inside the list.
std::string page_with_annots(const std::string& annots) {
  return kvf::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 4 0 R >>",
      annots,
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Own) /Rect [60 10 100 30] /P 3 0 R >>",
  });
}

}  // namespace

// The walk over the pages lets go of the annotations and lists it parsed only to look at,
// never of what the fields it answers live in (a list's element is the list's own), nor of
// what others had parsed before it.
TEST_F(VerifyApi, FieldsFoundOnThePagesOutliveTheAnnotationsTheWalkLetsGo) {
  const std::string inline_widget = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Inline) /Rect [10 10 50 30] >>";
  struct Case {
    std::string annots;
    bool link_parsed_before;
    std::vector<std::string> names;
    bool list_kept;
    bool link_kept;
  };
  const Case cases[] = {
      {"[5 0 R " + inline_widget + " 6 0 R]", false, {"Inline", "Own"}, true, false},
      {"[5 0 R 6 0 R]", false, {"Own"}, true, false},
      {"[5 0 R 6 0 R]", true, {"Own"}, true, true},
      {"[5 0 R]", false, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annots + (c.link_parsed_before ? ", link parsed before" : ""));
    open(page_with_annots(c.annots));
    ASSERT_NE(doc_, nullptr);
    pdf_obj* link = c.link_parsed_before ? pdf_load_object(ctx_, doc_, 5) : nullptr;
    // Twice: what the first walk let go is parsed again by the second.
    for (int round = 0; round < 2; ++round) {
      std::vector<std::string> names;
      for (const SigField& f : list_signature_fields(ctx_, doc_)) {
        EXPECT_TRUE(f.empty);
        EXPECT_EQ(f.page, 0);
        // Read from the field object itself, after the walk: it must still be there.
        names.push_back(pdf_to_text_string(ctx_, pdf_dict_get(ctx_, f.field, PDF_NAME(T))));
      }
      EXPECT_EQ(names, c.names);
      EXPECT_EQ(mu::is_loaded(ctx_, doc_, 4), c.list_kept);
      EXPECT_EQ(mu::is_loaded(ctx_, doc_, 5), c.link_kept);
      EXPECT_TRUE(mu::is_loaded(ctx_, doc_, 6));
    }
    if (link) {
      EXPECT_STREQ(pdf_to_name(ctx_, pdf_dict_get(ctx_, link, PDF_NAME(Subtype))), "Link");
    }
    pdf_drop_obj(ctx_, link);
  }
}
