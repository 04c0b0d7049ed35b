// Certificate extensions by object identifier and the bare public key, read through the real
// stand-in library loaded by absolute path, compared with what openssl put in or reads out.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

#include "../../cert/evidence_fixture.h"
#include "nuv_env.h"

namespace {

using evidence::Shell;
// Drives the library's lookup of certificate extensions by object identifier, and its item 20,
// against certificates made with openssl. The suite makes one folder of certificates for all its
// tests, while each test loads the library and opens a context of its own. Ext and Item20 pass DER
// bytes to the library and hand back strings, which the tests compare with the picture file, a
// digest or a key that openssl writes out. The context has to be opened before any query and
// finalised before the library object goes.
const char* kOid = "2.25.281186401478694770861344704108756614774";

class CertInfoByOid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    dir_ = new std::string(::testing::TempDir() + "nuv-ext-" + std::to_string(getpid()));
    nuvtest::fs::create_directories(*dir_);
    std::string out = evidence::MakeExtCerts(*dir_, "eyJWZXJzaW9uIjoiMi45In0=", kOid);
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  }
  static void TearDownTestSuite() {
    nuvtest::fs::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    base_ = nuvtest::SetUpEnvironment(false);
    // The Lumaro name set is needed here because it binds SOF_GetCertInfoByOid; the binding made
    // without a name set leaves that entry null.
    nuv_ = std::make_unique<CNuvOpt>(nuvtest::LibraryPath(), NuvNameSet::Lumaro);
    ASSERT_TRUE(nuv_->IsLoaded());
    ASSERT_NE(nuv_->SOF_GetCertInfoByOid, nullptr);
    ASSERT_EQ(nuv_->SOF_Initialize(&ctx_), 0);
  }
  void TearDown() override {
    // Finalising goes through a function pointer held by nuv_, so it has to come before the reset.
    nuv_->SOF_Finalize(ctx_);
    nuv_.reset();
    nuvtest::fs::remove_all(base_);
  }
  // rc, then the value read in two calls.
  std::pair<int, std::string> Ext(const std::string& cert, const char* oid) {
    auto c = reinterpret_cast<const unsigned char*>(cert.data());
    int len = 0;
    // The null buffer makes this call a length query: only len is filled in, and a missing
    // extension already fails here.
    int r = nuv_->SOF_GetCertInfoByOid(ctx_, c, static_cast<int>(cert.size()), oid, nullptr, &len);
    if (r != 0) return {r, ""};
    // len still holds the size from the first call and tells the library how much it may write.
    // The buffer is one byte longer than that and is cut to the length the second call reports.
    std::string buf(static_cast<size_t>(len) + 1, '\0');
    r = nuv_->SOF_GetCertInfoByOid(ctx_, c, static_cast<int>(cert.size()), oid, buf.data(), &len);
    buf.resize(static_cast<size_t>(len));
    return {r, buf};
  }
  // Reads item 20 in a single call: len goes in as the capacity, 2048, and comes back as the
  // length of the text. The text is Base64, so callers decode it before comparing.
  std::string Item20(const std::string& cert) {
    auto c = reinterpret_cast<const unsigned char*>(cert.data());
    char buf[2048] = {};
    int len = sizeof buf;
    EXPECT_EQ(nuv_->SOF_GetCertInfo(ctx_, c, static_cast<int>(cert.size()), 20, buf, &len), 0);
    return std::string(buf, static_cast<size_t>(len));
  }
  static inline std::string* dir_ = nullptr;
  std::string base_;
  std::unique_ptr<CNuvOpt> nuv_;
  void* ctx_ = nullptr;
};

TEST_F(CertInfoByOid, PrivateExtensionGivesTheStringContent) {
  auto [rc, value] = Ext(evidence::Der(*dir_ + "/private.pem"), kOid);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(value, "eyJWZXJzaW9uIjoiMi45In0=");
  EXPECT_EQ(Ext(evidence::Der(*dir_ + "/short.pem"), kOid).second, "x");
}

TEST_F(CertInfoByOid, MissingExtensionAndBadInputFail) {
  std::string plain = evidence::Der(*dir_ + "/plain.pem");
  EXPECT_NE(Ext(plain, kOid).first, 0);
  EXPECT_NE(Ext(plain, "1.3.6.1.5.5.7.1.12").first, 0);
  EXPECT_NE(Ext("not a certificate", kOid).first, 0);
  int len = 0;
  EXPECT_NE(nuv_->SOF_GetCertInfoByOid(ctx_, reinterpret_cast<const unsigned char*>(plain.data()),
                                       static_cast<int>(plain.size()), kOid, nullptr, nullptr),
            0);
  // A buffer too small for the value is refused, not overrun.
  std::string cert = evidence::Der(*dir_ + "/private.pem");
  // The value has 24 characters and only 3 bytes are offered. The fourth byte lies beyond the
  // offered length and must keep its mark.
  char small[4] = {'#', '#', '#', '#'};
  len = 3;
  EXPECT_NE(nuv_->SOF_GetCertInfoByOid(ctx_, reinterpret_cast<const unsigned char*>(cert.data()),
                                       static_cast<int>(cert.size()), kOid, small, &len),
            0);
  EXPECT_EQ(small[3], '#');
}

// The logotype JSON carries the data: URI's picture and the hash openssl computed.
TEST_F(CertInfoByOid, LogotypeAsJson) {
  for (const char* name : {"logo.pem", "both.pem", "sm2.pem"}) {
    SCOPED_TRACE(name);
    auto [rc, text] = Ext(evidence::Der(*dir_ + "/" + name), "1.3.6.1.5.5.7.1.12");
    ASSERT_EQ(rc, 0);
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
    EXPECT_EQ(root["subjectlogo"]["meidatype"].asString(), "image/png");
    ASSERT_EQ(root["subjectlogo"]["uri"].size(), 1u);  // the https URI is left out
    EXPECT_EQ(base64_decode(root["subjectlogo"]["uri"][0]["image"].asString()),
              evidence::ReadFile(*dir_ + "/logo.png"));
    const Json::Value& d = root["otherlogos"][0]["digests"][0];
    EXPECT_EQ(d["digest_alg"].asString(), "SHA256");
    // With -r openssl prints the hash first, so the first 64 characters are the hex form of the 32
    // digest bytes.
    std::string hex = Shell("openssl dgst -sha256 -r '" + *dir_ + "/logo.png'").substr(0, 64);
    std::string want;
    // Turns each pair of hex digits into one byte, for example "ff" into 255, because the JSON
    // holds the raw digest in Base64 and not its hex text.
    for (size_t i = 0; i < hex.size(); i += 2) want += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(base64_decode(d["digest"].asString()), want);
  }
}

// Item 20: the bytes openssl prints for the key (the RSA key as PKCS#1, the SM2 point).
TEST_F(CertInfoByOid, PublicKeyItemIsTheBareKey) {
  std::string rsaPem = *dir_ + "/plain.pem";
  std::string rsa = base64_decode(Item20(evidence::Der(rsaPem)));
  std::string out = Shell("openssl x509 -in '" + rsaPem + "' -pubkey -noout | openssl rsa -pubin -RSAPublicKey_out "
                          "-outform DER -out '" + rsaPem + ".pkcs1'");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  EXPECT_EQ(rsa, evidence::ReadFile(rsaPem + ".pkcs1"));
  // A 2048-bit key with exponent 65537 takes 4 bytes of sequence header, 4 + 257 for the modulus
  // with its leading zero and 5 for the exponent: 270.
  EXPECT_EQ(rsa.size(), 270u);

  std::string sm2Pem = *dir_ + "/sm2.pem";
  std::string sm2 = base64_decode(Item20(evidence::Der(sm2Pem)));
  out = Shell("openssl x509 -in '" + sm2Pem + "' -pubkey -noout | openssl pkey -pubin -outform DER -out '" + sm2Pem +
              ".spki'");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  std::string spki = evidence::ReadFile(sm2Pem + ".spki");
  // An uncompressed point is the byte 04 followed by two coordinates of 32 bytes each, 65 in all.
  ASSERT_EQ(sm2.size(), 65u);
  EXPECT_EQ(sm2[0], '\x04');
  EXPECT_EQ(sm2, spki.substr(spki.size() - 65));  // the BIT STRING ends the SubjectPublicKeyInfo
}

}  // namespace
