// RFC 3161 requests and tokens, checked with openssl ts, and the facade's time-stamp calls.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "../nuv/nuv_env.h"
#include "AppOpt.h"
#include "Base64.h"
#include "timestamp/tsa.h"

using namespace nuvtest;
using namespace std::string_literals;

namespace {

// Makes time-stamp requests, has the configured authority issue tokens, and checks both with the
// openssl command and with the program's own verification. SetUp writes the authority's
// certificate, key, passphrase file and roots into the settings, from which ConfiguredAuthority
// takes them; tests change these or pass another roots file. A request is made over a value, a
// token is issued from the request, and the token is then verified against the same value. Message
// boxes are answered by a handler that records them, so no test waits for a click and the facade's
// messages can be counted.
class TimeStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = SetUpEnvironment(false);
    device_ = getenv("VEMO_DEVICE");
    vw::reg::SetString(vts::kSettingsKey, "CertFile", device_ + "/tsa/cert.pem");
    vw::reg::SetString(vts::kSettingsKey, "KeyFile", device_ + "/tsa/key.p8");
    vw::reg::SetString(vts::kSettingsKey, "KeyPassFile", getenv("VEMO_NUV_PIN_FILE"));
    vw::reg::SetString(vts::kSettingsKey, "Roots", device_ + "/ca.pem");
    boxes_.clear();
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes_.push_back(r);
      return vw::IDOK;
    });
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture, so it has to go before the fixture does.
    vw::SetMessageBoxHandler(nullptr);
    zeph::CAppOpt::SetTimeStampFactory(nullptr);
    fs::remove_all(base_);
  }
  std::string base_, device_;
  std::vector<vw::MessageBoxRecord> boxes_;
};

TEST_F(TimeStamp, OpensslAcceptsRequestsAndTokens) {
  auto authority = vts::ConfiguredAuthority();
  ASSERT_TRUE(authority);
  // The s suffix keeps the bytes behind the zero: the value is 17 bytes long, and a function that
  // stopped at the zero would hash only 15 of them.
  const std::string value = "signature value\0\x01"s;
  std::string request, token;
  ASSERT_EQ(vts::MakeRequest(value, request), vts::kOk);
  WriteBytes(base_ + "/req.der", request);
  std::string text = Shell("openssl ts -query -in '" + base_ + "/req.der' -text");
  EXPECT_NE(text.find("Hash Algorithm: sha256"), std::string::npos) << text;
  EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
  // The request has to carry a nonce; openssl prints this text when there is none.
  EXPECT_EQ(text.find("Nonce: unspecified"), std::string::npos) << text;

  ASSERT_EQ(vts::IssueToken(*authority, request, token), vts::kOk);
  WriteBytes(base_ + "/token.der", token);
  WriteBytes(base_ + "/value.bin", value);
  // -token_in says that the file holds the bare token and not a whole response. openssl hashes the
  // value file itself and compares the result with the hash in the token.
  std::string out = Shell("openssl ts -verify -token_in -in '" + base_ + "/token.der' -data '" + base_ +
                          "/value.bin' -CAfile '" + device_ + "/ca.pem'");
  EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;
  // Checked against the request this time, so the nonce in the token has to match the one that was
  // sent.
  out = Shell("openssl ts -verify -token_in -in '" + base_ + "/token.der' -queryfile '" + base_ +
              "/req.der' -CAfile '" + device_ + "/ca.pem'");
  EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;

  EXPECT_EQ(vts::VerifyToken(token, value, device_ + "/ca.pem"), vts::kOk);
  // A changed value and a missing roots file both count as not verified; only bytes that cannot be
  // read as a token give kBadToken.
  EXPECT_EQ(vts::VerifyToken(token, value + "x", device_ + "/ca.pem"), vts::kNotVerified);
  EXPECT_EQ(vts::VerifyToken(token, value, base_ + "/no-roots.pem"), vts::kNotVerified);
  EXPECT_EQ(vts::VerifyToken("not a token", value, device_ + "/ca.pem"), vts::kBadToken);
  auto when = vts::TokenTime(token);
  ASSERT_TRUE(when);
  // The Z at the end marks the time as UTC.
  EXPECT_EQ(when->back(), 'Z');
}

// A self-signed certificate named like `namesake`'s subject, with a key of its own, that expired
// before today: a re-keyed test root left in a roots file.
std::string ExpiredNamesake(const std::string& namesakePem) {
  // The BIO reads straight from the string without a copy. Only the first certificate in the text
  // is parsed, so a file with several roots gives its first one.
  BIO* in = BIO_new_mem_buf(namesakePem.data(), static_cast<int>(namesakePem.size()));
  X509* namesake = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* c = X509_new();
  std::string pem;
  // If a step above failed, the result stays empty, which the caller notices by the missing PEM
  // header.
  if (namesake && key && c) {
    // Versions count from zero, so 2 means X.509 version 3.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 4711);
    X509_set_subject_name(c, X509_get_subject_name(namesake));
    // Issuer and subject are the same name, as in a root, but the key is a new one. It matches the
    // real root by name and cannot confirm its signatures.
    X509_set_issuer_name(c, X509_get_subject_name(namesake));
    // Valid from 400 to 30 days ago, counted from now, so it has expired on whatever day the test
    // runs.
    X509_gmtime_adj(X509_getm_notBefore(c), -400L * 86400);
    X509_gmtime_adj(X509_getm_notAfter(c), -30L * 86400);
    X509_set_pubkey(c, key);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(c, key, EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, c);
    char* data = nullptr;
    long n = BIO_get_mem_data(out, &data);
    // data points into the BIO's own memory, so the text is copied before the BIO is freed.
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(out);
  }
  // The free functions accept null, so this path also serves a failed start.
  X509_free(c);
  EVP_PKEY_free(key);
  X509_free(namesake);
  return pem;
}

// Every certificate the roots file lists is trusted as it is: the authority's own certificate
// alone, or beside a stranger named like the authority's issuer, verifies the token; the stranger
// alone does not.
TEST_F(TimeStamp, RootsTrustEachListedCertificateAsItIs) {
  auto authority = vts::ConfiguredAuthority();
  ASSERT_TRUE(authority);
  const std::string value = "signature value";
  std::string request, token;
  ASSERT_EQ(vts::MakeRequest(value, request), vts::kOk);
  ASSERT_EQ(vts::IssueToken(*authority, request, token), vts::kOk);
  const std::string roots = ReadText(device_ + "/ca.pem"), own = ReadText(device_ + "/tsa/cert.pem");
  const std::string stranger = ExpiredNamesake(roots);  // the first root issued the authority
  ASSERT_NE(stranger.find("BEGIN CERTIFICATE"), std::string::npos);
  // The namesake stands once behind and twice in front of a usable certificate, so the result may
  // not depend on the order or on the first match by name.
  const struct {
    const char* name;
    std::string pem;
    int expected;
  } cases[] = {
      {"the issuing roots", roots, vts::kOk},
      {"the authority's own certificate", own, vts::kOk},
      {"own certificate, then the expired namesake", own + stranger, vts::kOk},
      {"the expired namesake, then own certificate", stranger + own, vts::kOk},
      {"the expired namesake, then the roots", stranger + roots, vts::kOk},
      {"the expired namesake alone", stranger, vts::kNotVerified},
  };
  for (const auto& c : cases) {
    const std::string file = base_ + "/roots.pem";
    // The same file is rewritten for each case, so the verification has to read it again on each
    // call.
    WriteBytes(file, c.pem);
    EXPECT_EQ(vts::VerifyToken(token, value, file), c.expected) << c.name;
    // The changed value must fail with good roots too, so trust in a certificate does not replace
    // the hash check.
    EXPECT_EQ(vts::VerifyToken(token, value + "x", file), vts::kNotVerified) << c.name;
  }
  // openssl agrees on the authority's own certificate when it, too, takes a listed certificate
  // as an anchor. (With the namesake beside it, openssl picks the issuer by name and fails.)
  WriteBytes(base_ + "/roots.pem", own);
  WriteBytes(base_ + "/token.der", token);
  WriteBytes(base_ + "/value.bin", value);
  const std::string verify = "openssl ts -verify -token_in -in '" + base_ + "/token.der' -data '" + base_ +
                             "/value.bin' -CAfile '" + base_ + "/roots.pem'";
  const std::string partial = Shell(verify + " -partial_chain");
  EXPECT_NE(partial.find("Verification: OK"), std::string::npos) << partial;
  // Without -partial_chain the same command fails, because the authority's certificate is not a
  // root and its issuer is not in the file.
  EXPECT_EQ(Shell(verify).find("Verification: OK"), std::string::npos);
}

TEST_F(TimeStamp, PassphraseFileMustBePrivate) {
  auto authority = vts::ConfiguredAuthority();
  ASSERT_TRUE(authority);
  std::string request, token;
  ASSERT_EQ(vts::MakeRequest("v", request), vts::kOk);
  // 0644 lets group and others read the file. The authority is then treated as not available,
  // although the key and the passphrase are unchanged.
  chmod(authority->keyPassFile.c_str(), 0644);
  EXPECT_EQ(vts::IssueToken(*authority, request, token), vts::kNoAuthority);
  chmod(authority->keyPassFile.c_str(), 0600);
  // The same request works once the mode is 0600 again, so the mode alone caused the refusal, and
  // it is looked at each time a token is issued.
  EXPECT_EQ(vts::IssueToken(*authority, request, token), vts::kOk);
  EXPECT_EQ(vts::IssueToken(*authority, "garbage", token), vts::kBadRequest);
  vw::reg::DeleteValue(vts::kSettingsKey, "CertFile");
  // The certificate setting alone decides this result; the other settings are still there.
  EXPECT_FALSE(vts::ConfiguredAuthority());
}

TEST_F(TimeStamp, FacadeObtainsAndVerifiesTokens) {
  zeph::CAppOpt opt;
  const std::string value(64, '\x42');
  const auto* v = reinterpret_cast<const unsigned char*>(value.data());
  unsigned char buf[8192];
  int len = 0;
  // A missing buffer is refused quietly with -1. The same number comes back at the end of the
  // test, there together with a message box.
  EXPECT_EQ(opt.SignTimeStamp(v, 64, nullptr, 0, &len), -1);
  EXPECT_TRUE(boxes_.empty());
  // 100 bytes cannot hold the token, which gives -5 instead of a shortened token.
  EXPECT_EQ(opt.SignTimeStamp(v, 64, buf, 100, &len), -5);  // never written past the buffer
  ASSERT_EQ(opt.SignTimeStamp(v, 64, buf, sizeof buf, &len), 0);
  std::string token(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
  EXPECT_EQ(vts::VerifyToken(token, value, device_ + "/ca.pem"), vts::kOk);

  // The facade takes both the token and the value as Base64 in UTF-16 text.
  std::u16string tokenText = vw::Utf8ToUtf16(base64_encode(token));
  EXPECT_EQ(opt.VerifyTimeStamp(tokenText, vw::Utf8ToUtf16(base64_encode(value))), 0);
  EXPECT_TRUE(boxes_.empty());
  // One added character changes the hash. The failure shows as a nonzero result and as exactly one
  // message box.
  EXPECT_NE(opt.VerifyTimeStamp(tokenText, vw::Utf8ToUtf16(base64_encode(value + "!"))), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "错误");
  EXPECT_EQ(boxes_[0].caption, "时间戳验证失败");

  // No authority configured: the component cannot be made.
  vw::reg::DeleteValue(vts::kSettingsKey, "CertFile");
  // Cleared so that the count below covers the next call alone.
  boxes_.clear();
  EXPECT_EQ(opt.SignTimeStamp(v, 64, buf, sizeof buf, &len), -1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "ErrCLSIDFromString");
}

}  // namespace
