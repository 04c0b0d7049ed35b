// Signed documents whose signatures other tools made in every standard algorithm (openssl cms
// over the covered bytes), the adbe.pkcs7.sha1 form, and document time stamps of trusted,
// untrusted and damaged authorities, checked as the exports check them.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "seal_exports.h"
#include "update_maker.h"
#include "verify_api.h"
#include "verify_doc.h"
#include "view_exports.h"
#include "win32/win32.h"

using namespace vemo::verify;

namespace {

const char kRegistryKey[] = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

// The fixture's page 1 (base_pdf) with other annotations.
std::string page(const std::string& annots) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> "
         ">> /Annots " + annots + " >>";
}

class Algorithms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
  }
  void SetUp() override {
    dir_ = kvf::temp_dir();
    vw::reg::SetString(kRegistryKey, "TimeStampRoots", "");
    ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx_);
    fz_set_warning_callback(ctx_, nullptr, nullptr);
  }
  void TearDown() override {
    for (void* a : apps_) PDF_Client_CloseFile(a);
    if (doc_) pdf_drop_document(ctx_, doc_);
    fz_drop_context(ctx_);
  }

  std::string save(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    kvf::write_file(path, bytes);
    return path;
  }

  // PDF_Client_Verify of signature n (0: all) of the file.
  int client_verify(const std::string& path, int n) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    const std::string work = dir_ + "/work" + std::to_string(apps_.size()) + ".pdf";
    EXPECT_EQ(PDF_Client_OpenFile(app, u16(path).c_str(), u16(work).c_str()), 0);
    int count = 0;
    return PDF_Client_Verify(app, n, &count);
  }

  // Opens the file and finds the signature field `num`.
  pdf_obj* open_field(const std::string& path, int num) {
    if (doc_) pdf_drop_document(ctx_, doc_);
    doc_ = mu::open_document(ctx_, path.c_str());
    EXPECT_NE(doc_, nullptr);
    for (const SigField& f : list_signature_fields(ctx_, doc_))
      if (pdf_to_num(ctx_, f.field) == num) return f.field;
    ADD_FAILURE() << "no field " << num;
    return nullptr;
  }

  // vemo_check_signature of the field `num`: the certificate library's own code.
  int check_field(const std::string& path, int num, int position, int total, std::string* err = nullptr) {
    pdf_obj* field = open_field(path, num);
    if (!field) return -99;
    char text[256] = {0};
    const int rc = vemo_check_signature(ctx_, doc_, field, path.c_str(), text, 256, position, total);
    if (err) *err = text;
    return rc;
  }

  // The report's time-stamp questions of the field `num`: its time (item 6) and its check.
  int time_stamp_of(const std::string& path, int num, std::string* time) {
    pdf_obj* field = open_field(path, num);
    if (!field) return -99;
    char err[256] = {0};
    int len = 0;
    time->clear();
    if (vemo_get_single_time_stamp_info(ctx_, doc_, field, path.c_str(), err, 256, 6, nullptr, &len) == 0 && len > 0) {
      std::vector<unsigned char> text(static_cast<size_t>(len) + 1, 0);
      int cap = len + 1;
      if (vemo_get_single_time_stamp_info(ctx_, doc_, field, path.c_str(), err, 256, 6, text.data(), &cap) == 0)
        time->assign(reinterpret_cast<char*>(text.data()), static_cast<size_t>(cap));
    }
    return vemo_check_single_time_stamp(ctx_, doc_, field, path.c_str(), err, 256);
  }

  // genTime of the last signature's token (a document time stamp), as openssl reads it.
  std::string gen_time_of_last(const std::string& pdf) {
    const std::string tok = save("tok.der", kvf::last_contents_der(pdf));
    std::string out;
    EXPECT_EQ(kvf::run("openssl cms -verify -noverify -binary -inform DER -in " + tok + " -out " + dir_ +
                           "/tst.der && openssl asn1parse -inform DER -in " + dir_ + "/tst.der",
                       &out),
              0)
        << out;
    const size_t at = out.find("GENERALIZEDTIME   :");
    if (at == std::string::npos) return {};
    return out.substr(at + 19, out.find('\n', at) - at - 19);
  }

  // A key of `spec` (openssl req -newkey) with its self-signed certificate, made once.
  static std::string identity(const std::string& name, const std::string& spec) {
    const std::string base = root_ + "/" + name;
    if (access((base + ".crt").c_str(), F_OK) != 0) {
      std::string out;
      EXPECT_EQ(kvf::run("openssl req -x509 -newkey " + spec + " -nodes -days 30 -subj '/CN=" + name + "' -keyout " +
                             base + ".key -out " + base + ".crt",
                         &out),
                0)
          << out;
    }
    return base;
  }

  // A signer that runs `openssl cms -sign` over what it is given.
  std::function<std::vector<unsigned char>(const std::string&)> cms_signer(const std::string& id,
                                                                           const std::string& args) {
    const std::string dir = dir_;
    return [id, args, dir](const std::string& data) {
      kvf::write_file(dir + "/tbs.bin", data);
      std::string out;
      if (kvf::run("openssl cms -sign -binary -outform DER -signer " + id + ".crt -inkey " + id + ".key " + args +
                       " -in " + dir + "/tbs.bin -out " + dir + "/tbs.p7",
                   &out) != 0)
        throw std::runtime_error("openssl cms -sign failed: " + out);
      const std::string der = kvf::read_file(dir + "/tbs.p7");
      return std::vector<unsigned char>(der.begin(), der.end());
    };
  }

  // A signer that has `openssl cms -sign` make an ECDSA signature, checks it with `openssl cms
  // -verify`, and then writes its value as r||s (each as wide as the group order) under the
  // plain-ECDSA algorithm `oid`, as signers of the BSI form do. `width_change` bytes are cut
  // from (negative) or added to the value's end, to make one of a wrong width.
  std::function<std::vector<unsigned char>(const std::string&)> plain_ecdsa_signer(const std::string& id,
                                                                                   const std::string& args,
                                                                                   const std::string& oid,
                                                                                   int width_change) {
    const std::string dir = dir_;
    auto der_signer = cms_signer(id, args);
    return [der_signer, dir, oid, width_change](const std::string& data) {
      const std::vector<unsigned char> der = der_signer(data);
      std::string out;
      if (kvf::run("openssl cms -verify -noverify -binary -inform DER -in " + dir + "/tbs.p7 -content " + dir +
                       "/tbs.bin -out /dev/null",
                   &out) != 0)
        throw std::runtime_error("openssl does not accept its own ECDSA signature: " + out);
      const unsigned char* p = der.data();
      CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
      if (!cms) throw std::runtime_error("the SignedData cannot be read");
      CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
      STACK_OF(X509)* certs = CMS_get1_certs(cms);
      const int bits = EVP_PKEY_get_bits(X509_get0_pubkey(sk_X509_value(certs, 0)));
      sk_X509_pop_free(certs, X509_free);
      const size_t width = (static_cast<size_t>(bits) + 7) / 8;
      ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
      const unsigned char* q = ASN1_STRING_get0_data(value);
      ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &q, ASN1_STRING_length(value));
      if (!es) throw std::runtime_error("the ECDSA value cannot be read");
      std::vector<unsigned char> rs(2 * width);
      BN_bn2binpad(ECDSA_SIG_get0_r(es), rs.data(), static_cast<int>(width));
      BN_bn2binpad(ECDSA_SIG_get0_s(es), rs.data() + width, static_cast<int>(width));
      ECDSA_SIG_free(es);
      rs.resize(static_cast<size_t>(static_cast<long>(rs.size()) + width_change), 0);
      ASN1_STRING_set(value, rs.data(), static_cast<int>(rs.size()));
      X509_ALGOR *digest = nullptr, *signature = nullptr;
      CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
      X509_ALGOR_set0(signature, OBJ_txt2obj(oid.c_str(), 1), V_ASN1_UNDEF, nullptr);
      unsigned char* o = nullptr;
      const int n = i2d_CMS_ContentInfo(cms, &o);
      CMS_ContentInfo_free(cms);
      if (n <= 0) throw std::runtime_error("the SignedData cannot be written");
      std::vector<unsigned char> result(o, o + n);
      OPENSSL_free(o);
      return result;
    };
  }

  // The base document with field Sig1 (object 4) signed by `sign`.
  static std::string signed_by(const std::function<std::vector<unsigned char>(const std::string&)>& sign) {
    kvf::Update u;
    u.sign_widget = 4;
    u.sign = sign;
    return kvf::append_update(kvf::base_pdf(), u, nullptr);
  }

  // Does `openssl cms -verify` accept the last signature over the bytes its ranges cover?
  bool openssl_accepts(const std::string& pdf) {
    const std::string p7 = save("last.p7", kvf::last_contents_der(pdf));
    const std::string data = save("last.bin", kvf::covered_by_last(pdf));
    std::string out;
    return kvf::run("openssl cms -verify -noverify -binary -inform DER -in " + p7 + " -content " + data +
                        " -out /dev/null",
                    &out) == 0;
  }

  // A document time stamp over `signed_pdf` in field Stamp (36, value 37) on page 1, by `tsa`.
  static std::string time_stamped(const std::string& signed_pdf, const kvf::Tsa& tsa) {
    kvf::RawUpdate ts;
    ts.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 36 0 R] /SigFlags 3 >> >>";
    ts.objects[3] = page("[4 0 R 6 0 R 36 0 R]");
    ts.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 37 0 R >>";
    ts.objects[37] =
        "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
    ts.sig = 37;
    ts.timestamp = true;
    return kvf::append_raw(signed_pdf, ts, nullptr, &tsa);
  }

  // The device's own time-stamp authority (tsa/ of the device, key under PIN 1234) as openssl
  // ts runs it.
  static std::unique_ptr<kvf::Tsa> device_tsa() {
    auto t = std::make_unique<kvf::Tsa>();
    t->dir = root_ + "/devtsa";
    std::string out;
    EXPECT_EQ(kvf::run("mkdir -p " + t->dir + " && openssl pkey -in " + root_ + "/dev/tsa/key.p8 -passin pass:1234 -out " +
                           t->dir + "/tsa.key",
                       &out),
              0)
        << out;
    t->cert = root_ + "/dev/tsa/cert.pem";
    t->key = t->dir + "/tsa.key";
    t->config = t->dir + "/tsa.cnf";
    kvf::write_file(t->dir + "/tsaserial", "01\n");
    kvf::write_file(t->config, "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + t->dir +
                                   "/tsaserial\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                   "digests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n"
                                   "crypto_device = builtin\n");
    return t;
  }

  static std::string root_;
  std::string dir_;
  std::vector<void*> apps_;
  fz_context* ctx_ = nullptr;
  pdf_document* doc_ = nullptr;
};
std::string Algorithms::root_;

}  // namespace

// Signatures of other signers over a PDF's ranges, one algorithm per row: openssl accepts
// each over the covered bytes (a plain-ECDSA row in its DER form, before its value becomes
// r||s); the kernel agrees through vemo_check_signature and PDF_Client_Verify; one changed
// covered byte fails them. MD5 is not checked: its own code. A plain value of the wrong width
// does not verify.
TEST_F(Algorithms, OutsideSignaturesInEveryStandardAlgorithm) {
  struct Case {
    const char* what;
    const char* key;
    const char* keyspec;
    const char* args;
    int code;  // vemo_check_signature
    const char* plain_oid = nullptr;  // the value written as r||s under this algorithm
    int width_change = 0;             // bytes added to (cut from) that value
  };
  const Case cases[] = {
      {"RSA PKCS#1 v1.5", "rsa", "rsa:2048", "-md sha256", 0},
      {"RSASSA-PSS SHA-256", "rsa", "rsa:2048", "-md sha256 -keyopt rsa_padding_mode:pss", 0},
      {"RSASSA-PSS SHA-512, salt 64", "rsa", "rsa:2048",
       "-md sha512 -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:64", 0},
      {"ECDSA P-256", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha256", 0},
      {"ECDSA P-384", "p384", "ec -pkeyopt ec_paramgen_curve:P-384", "-md sha384", 0},
      {"ECDSA P-521, no signed attributes", "p521", "ec -pkeyopt ec_paramgen_curve:P-521", "-md sha512 -noattr", 0},
      {"ECDSA brainpoolP384r1", "bp384", "ec -pkeyopt ec_paramgen_curve:brainpoolP384r1", "-md sha384", 0},
      {"RSA with MD5", "rsa", "rsa:2048", "-md md5", CRY_ERR_NOT_SUPPORTED},
      {"plain ECDSA SHA-224, P-256", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha224", 0,
       "0.4.0.127.0.7.1.1.4.1.2"},
      {"plain ECDSA SHA-256, P-256", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha256", 0,
       "0.4.0.127.0.7.1.1.4.1.3"},
      {"plain ECDSA SHA-384, brainpoolP384r1", "bp384", "ec -pkeyopt ec_paramgen_curve:brainpoolP384r1", "-md sha384",
       0, "0.4.0.127.0.7.1.1.4.1.4"},
      {"plain ECDSA SHA-512, P-521 (66-byte halves), no signed attributes", "p521",
       "ec -pkeyopt ec_paramgen_curve:P-521", "-md sha512 -noattr", 0, "0.4.0.127.0.7.1.1.4.1.5"},
      {"plain ECDSA value one byte short", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha256",
       CRY_ERR_VERIFY_FAILED, "0.4.0.127.0.7.1.1.4.1.3", -1},
      {"plain ECDSA value one byte long", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha256",
       CRY_ERR_VERIFY_FAILED, "0.4.0.127.0.7.1.1.4.1.3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = identity(c.key, c.keyspec);
    // openssl knows no plain-ECDSA algorithm: its signer checks the DER form before rewriting it.
    const std::string pdf = signed_by(c.plain_oid ? plain_ecdsa_signer(id, c.args, c.plain_oid, c.width_change)
                                                  : cms_signer(id, c.args));
    if (!c.plain_oid) {
      EXPECT_TRUE(openssl_accepts(pdf));
    }
    const std::string path = save("signed.pdf", pdf);
    std::string err;
    EXPECT_EQ(check_field(path, 4, 1, 1, &err), c.code) << err;
    if (c.code == CRY_ERR_NOT_SUPPORTED) {
      EXPECT_EQ(err, "signature algorithm not supported");
    }
    // An algorithm that cannot be checked has its own answer: the signature is not said to fail.
    const int unchecked = c.code == CRY_ERR_NOT_SUPPORTED ? VEMO_ERR_SIG_KIND : VEMO_ERR_VERIFY;
    EXPECT_EQ(client_verify(path, 1), c.code == 0 ? 0 : unchecked);
    // One covered byte of the page content changed (same length).
    std::string changed = pdf;
    const size_t at = changed.find("Hello sealed world");
    ASSERT_NE(at, std::string::npos);
    changed[at] = 'J';
    if (!c.plain_oid) {
      EXPECT_FALSE(openssl_accepts(changed));
    }
    const std::string bad = save("changed.pdf", changed);
    EXPECT_EQ(check_field(bad, 4, 1, 1), c.code == 0 ? CRY_ERR_VERIFY_FAILED : c.code);
    EXPECT_EQ(client_verify(bad, 1), unchecked);
  }
}

// SubFilter adbe.pkcs7.sha1: the SignedData carries the SHA-1 of the covered bytes and signs
// it. The signature dictionary says so, and the check reads it that way.
TEST_F(Algorithms, AdbePkcs7Sha1Signature) {
  const std::string id = identity("rsa", "rsa:2048");
  auto sha1_signer = [this, id](const std::string& covered) {
    unsigned char d[20];
    unsigned int n = 0;
    EVP_Digest(covered.data(), covered.size(), d, &n, EVP_sha1(), nullptr);
    return cms_signer(id, "-nodetach -md sha1")(std::string(reinterpret_cast<char*>(d), n));
  };
  // The fixture writes SubFilter adbe.pkcs7.detached; this signer's dictionary names its own
  // form instead (same length, so the ranges stay), and then signs.
  const std::string detached = "/SubFilter /adbe.pkcs7.detached";
  std::string sha1 = "/SubFilter /adbe.pkcs7.sha1";
  sha1.resize(detached.size(), ' ');
  std::string pdf = signed_by([&](const std::string&) { return std::vector<unsigned char>{0x30, 0x00}; });
  const size_t at = pdf.rfind(detached);
  ASSERT_NE(at, std::string::npos);
  pdf.replace(at, detached.size(), sha1);
  const std::vector<unsigned char> sig = sha1_signer(kvf::covered_by_last(pdf));
  const size_t lt = pdf.find('<', pdf.rfind("/Contents")) + 1;
  const std::string h = kvf::hex(sig);
  pdf.replace(lt, h.size(), h);
  // openssl hands out the 20 signed bytes: the SHA-1 of the covered bytes.
  const std::string p7 = save("sha1.p7", kvf::last_contents_der(pdf));
  std::string out;
  ASSERT_EQ(kvf::run("openssl cms -verify -noverify -binary -inform DER -in " + p7 + " -out " + dir_ + "/inner.bin",
                     &out),
            0)
      << out;
  unsigned char d[20];
  unsigned int n = 0;
  const std::string covered = kvf::covered_by_last(pdf);
  EVP_Digest(covered.data(), covered.size(), d, &n, EVP_sha1(), nullptr);
  EXPECT_EQ(kvf::read_file(dir_ + "/inner.bin"), std::string(reinterpret_cast<char*>(d), n));

  const std::string path = save("sha1.pdf", pdf);
  std::string err;
  EXPECT_EQ(check_field(path, 4, 1, 1, &err), 0) << err;
  EXPECT_EQ(client_verify(path, 1), 0);
  std::string changed = pdf;
  changed[changed.find("Hello sealed world")] = 'J';
  const std::string bad = save("sha1-changed.pdf", changed);
  EXPECT_EQ(check_field(bad, 4, 1, 1), CRY_ERR_VERIFY_FAILED);
  EXPECT_EQ(client_verify(bad, 1), VEMO_ERR_VERIFY);
}

// Document time stamps: the device's own authority (its root in ca.pem) passes; an authority
// nobody trusts fails as its own signature and is not counted, until the user lists it in the
// time-stamp root list; a damaged token fails. The signature before it is judged on its own.
TEST_F(Algorithms, DocumentTimeStampsAreTrustedOrFail) {
  const std::string signed_pdf = signed_by(cms_signer(identity("rsa", "rsa:2048"), "-md sha256"));
  const auto own = device_tsa();
  const auto stranger = kvf::make_tsa(kvf::temp_dir());

  const std::string good = save("own.pdf", time_stamped(signed_pdf, *own));
  std::string err;
  EXPECT_EQ(check_field(good, 36, 2, 2, &err), 0) << err;
  EXPECT_EQ(check_field(good, 4, 1, 2, &err), 0) << err;
  EXPECT_EQ(client_verify(good, 2), 0);
  EXPECT_EQ(client_verify(good, 0), 0);
  // The report shows the token's own time, and its time-stamp check agrees.
  std::string shown;
  EXPECT_EQ(time_stamp_of(good, 36, &shown), 0);
  const std::string gen = gen_time_of_last(kvf::read_file(good));
  EXPECT_FALSE(gen.empty());
  EXPECT_EQ(shown, gen);

  const std::string untrusted = save("stranger.pdf", time_stamped(signed_pdf, *stranger));
  EXPECT_NE(check_field(untrusted, 36, 2, 2, &err), 0);
  EXPECT_NE(err.find("not trusted"), std::string::npos) << err;
  EXPECT_EQ(client_verify(untrusted, 1), 0);
  EXPECT_EQ(client_verify(untrusted, 2), VEMO_ERR_VERIFY);
  EXPECT_EQ(client_verify(untrusted, 0), VEMO_ERR_VERIFY);
  EXPECT_EQ(time_stamp_of(untrusted, 36, &shown), CRY_ERR_VERIFY_FAILED);
  // The seal list's own check of the field does not count it either.
  {
    pdf_obj* field = open_field(untrusted, 36);
    char text[256] = {0};
    EXPECT_NE(vemo_check_single(ctx_, doc_, field, untrusted.c_str(), text, 256), 0);
  }
  // The user who trusts that authority lists its certificate.
  vw::reg::SetString(kRegistryKey, "TimeStampRoots", stranger->cert);
  EXPECT_EQ(check_field(untrusted, 36, 2, 2, &err), 0) << err;
  EXPECT_EQ(client_verify(untrusted, 0), 0);
  EXPECT_EQ(time_stamp_of(untrusted, 36, &shown), 0);

  // A damaged token: one digit of the token's signature value (its last bytes) changed.
  std::string damaged = kvf::read_file(good);
  const size_t lt = damaged.find('<', damaged.rfind("/Contents")) + 1;
  const size_t end = damaged.find_last_not_of('0', damaged.find('>', lt) - 1);
  damaged[end - 4] = damaged[end - 4] == 'A' ? 'B' : 'A';
  const std::string broken = save("damaged.pdf", damaged);
  EXPECT_NE(check_field(broken, 36, 2, 2, &err), 0);
  EXPECT_EQ(client_verify(broken, 2), VEMO_ERR_VERIFY);
  EXPECT_EQ(client_verify(broken, 0), VEMO_ERR_VERIFY);
}

namespace {

// The digits of the first hexadecimal string that `key` ("/Cert <") begins.
std::string hex_value_after(const std::string& pdf, const std::string& key) {
  const size_t lt = pdf.find('<', pdf.find(key));
  return pdf.substr(lt + 1, pdf.find('>', lt) - lt - 1);
}

std::string bytes_of_hex(const std::string& hex) {
  const std::vector<unsigned char> b = hex_to_bytes(hex);
  return std::string(b.begin(), b.end());
}

}  // namespace

// SubFilter adbe.x509.rsa_sha1: Contents is a PKCS#1 signature value (a DER OCTET STRING) over
// the digest of the covered bytes, /Cert the signer's certificate. The files were made by the
// openssl command (pkcs1-signatures/make_fixtures.py). openssl checks the same value over the
// same bytes and agrees; a form that cannot be checked (an MD5 digest, an unknown SubFilter)
// answers its own code, never -2008, and seal_file check its own exit status. (pdfsig 22.12
// does not check this SubFilter: "Signature Type: unknown".)
TEST_F(Algorithms, Pkcs1SignaturesOfTheRsaSha1Form) {
  const std::string dir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/pkcs1-signatures";
  const std::string seal_file = std::string(VEMO_BINARY_DIR) + "/bin/seal_file";
  struct Case {
    const char* file;
    const char* digest;   // the digest the signer used, for openssl
    bool openssl_valid;   // openssl finds the value sound over the covered bytes
    int verify;           // PDF_Client_Verify, one and all
    int check_exit;       // seal_file check
    bool cert_shown;      // the signer's certificate is known (the SubFilter says where it is)
  } cases[] = {
      {"rsa-sha1.pdf", "sha1", true, 0, 0, true},
      {"rsa-sha1-sha256.pdf", "sha256", true, 0, 0, true},
      {"rsa-sha1-changed.pdf", "sha1", false, VEMO_ERR_VERIFY, 1, true},
      {"rsa-sha1-md5.pdf", "md5", true, VEMO_ERR_SIG_KIND, 7, true},
      {"unknown-subfilter.pdf", "sha1", true, VEMO_ERR_SIG_KIND, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A copy, as seal_file check holds its file alone.
    const std::string pdf = kvf::read_file(dir + "/" + c.file);
    ASSERT_FALSE(pdf.empty());
    const std::string path = save(c.file, pdf);
    std::string out;
    EXPECT_EQ(kvf::run("qpdf --check '" + path + "'", &out), 0) << out;

    // openssl: the certificate's key over the covered bytes, the value inside the OCTET STRING.
    const std::string der = bytes_of_hex(hex_value_after(pdf, "/Contents <"));
    ASSERT_GE(der.size(), 4u);
    ASSERT_EQ(static_cast<unsigned char>(der[0]), 0x04);
    const size_t header = (der[1] & 0x80) ? 2 + (der[1] & 0x7f) : 2;
    const std::string value = der.substr(header, 256);
    const std::string cert = save("cert.der", bytes_of_hex(hex_value_after(pdf, "/Cert <")));
    const std::string sig = save("value.bin", value);
    const std::string covered = save("covered.bin", kvf::covered_by_last(pdf));
    ASSERT_EQ(kvf::run("openssl x509 -inform DER -in " + cert + " -pubkey -noout > " + dir_ + "/pub.pem", &out), 0)
        << out;
    const int openssl = kvf::run(std::string("openssl dgst -") + c.digest + " -verify " + dir_ + "/pub.pem -signature " +
                                     sig + " " + covered,
                                 &out);
    EXPECT_EQ(openssl == 0, c.openssl_valid) << out;

    // seal_file check first: it waits for the file while a verification here holds it open.
    EXPECT_EQ(kvf::run("'" + seal_file + "' check '" + path + "'", &out), c.check_exit) << out;
    if (c.verify != 0) {
      EXPECT_NE(out.find("(" + std::to_string(c.verify) + ")"), std::string::npos) << out;
    }
    EXPECT_EQ(client_verify(path, 1), c.verify);
    EXPECT_EQ(client_verify(path, 0), c.verify);

    // The certificate the viewer shows is /Cert's: its bytes, and the name openssl reads in it.
    if (!c.cert_shown) continue;
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(path).c_str(), u16(dir_ + "/work-cert.pdf").c_str()), 0);
    unsigned char info[2048 + 1] = {0};
    ASSERT_EQ(PDF_Client_GetCertiInfo(app, 1, 0, info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), kvf::read_file(cert).size()), kvf::read_file(cert));
    memset(info, 0, sizeof info);
    ASSERT_EQ(PDF_Client_GetCertiInfo(app, 1, 17, info), 0);
    ASSERT_EQ(kvf::run("openssl x509 -inform DER -in " + cert + " -noout -subject -nameopt multiline", &out), 0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(info)), "");
    EXPECT_NE(out.find(std::string("commonName                = ") + reinterpret_cast<char*>(info)), std::string::npos)
        << out;
  }

  // A form not checked beside a signature of a known form: the other one's failure is what
  // all together answer, whichever comes first.
  const std::unique_ptr<kvf::Identity> id = kvf::make_identity("Second Signer", dir_);
  kvf::Update second;
  second.sign_widget = 8;
  second.objects[8] = "null";  // numbered before the signature's own objects, then written as the widget
  second.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 0 0 0] /F 132 /P 3 0 R";
  second.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] /SigFlags 3 >> >>";
  second.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                      "/Resources << /Font << /F1 6 0 R >> >> /Annots [4 0 R 8 0 R] >>";
  const std::string two = kvf::append_update(kvf::read_file(dir + "/unknown-subfilter.pdf"), second, id.get());
  const std::string sound = save("two.pdf", two);
  EXPECT_EQ(client_verify(sound, 1), VEMO_ERR_SIG_KIND);
  EXPECT_EQ(client_verify(sound, 2), 0);
  EXPECT_EQ(client_verify(sound, 0), VEMO_ERR_SIG_KIND);
  std::string changed = two;
  const size_t text = changed.find("Hello PKCS#1 world");
  ASSERT_NE(text, std::string::npos);
  changed[text] = 'J';
  const std::string broken = save("two-changed.pdf", changed);
  EXPECT_EQ(client_verify(broken, 2), VEMO_ERR_VERIFY);
  EXPECT_EQ(client_verify(broken, 0), VEMO_ERR_VERIFY);
}
