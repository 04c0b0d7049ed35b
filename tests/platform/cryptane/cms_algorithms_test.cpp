// Signatures of outside signers (openssl cms) in every standard algorithm, and RFC 3161
// time-stamp tokens (openssl ts) judged with the trust their authority needs.
#include <openssl/evp.h>

#include <filesystem>
#include <map>

#include "device_fixture.h"
#include "win32/win32.h"

using namespace testdev;

namespace {

const char kRegistryKey[] = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

int run_out(const std::string& cmd, std::string* out) {
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

Bytes sample(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 7919 + seed * 104729) >> 3);
  return b;
}

class CmsAlgorithms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new std::string(temp_dir("algo"));
    setenv("VEMO_REGISTRY", (*work_ + "/registry").c_str(), 1);
    unsetenv("VEMO_DEVICE");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*work_);
    delete work_;
  }
  void SetUp() override {
    ASSERT_EQ(InitNuvLib(), 0);
    vw::reg::SetString(kRegistryKey, "TimeStampRoots", "");
    vw::reg::SetDword(kRegistryKey, "TimeStampAllowSha1", 0);
  }
  void TearDown() override { UnInitNuvLib(); }
  static std::string work(const std::string& name) { return *work_ + "/" + name; }

  // A key of `spec` (openssl req -newkey) and its self-signed certificate, made once.
  static std::string identity(const std::string& name, const std::string& spec) {
    const std::string base = work(name);
    if (!fs::exists(base + ".crt")) {
      std::string out;
      EXPECT_EQ(run_out("openssl req -x509 -newkey " + spec + " -nodes -days 30 -subj '/CN=" + name + "' -keyout '" +
                            base + ".key' -out '" + base + ".crt'",
                        &out),
                0)
          << out;
    }
    return base;
  }

  // Signs the content as `openssl cms -sign` does with the arguments given.
  static Bytes cms_sign(const std::string& id, const Bytes& content, const std::string& args) {
    write_file(work("in.bin"), content);
    std::string out;
    EXPECT_EQ(run_out("openssl cms -sign -binary -outform DER -signer '" + id + ".crt' -inkey '" + id + ".key' " +
                          args + " -in '" + work("in.bin") + "' -out '" + work("sig.p7") + "'",
                      &out),
              0)
        << out;
    return read_file(work("sig.p7"));
  }

  // Does openssl itself accept the detached signature over the content?
  static bool openssl_accepts(const Bytes& sig, const Bytes& content) {
    write_file(work("v.p7"), sig);
    write_file(work("v.bin"), content);
    std::string out;
    return run_out("openssl cms -verify -noverify -binary -inform DER -in '" + work("v.p7") + "' -content '" +
                       work("v.bin") + "' -out /dev/null",
                   &out) == 0;
  }

  // The library's three roads over the same content: memory, ranges inside a larger buffer
  // (a gap where a PDF's signature would sit), and a file. Each gives one answer.
  static int verify_all_roads(const Bytes& sig, const Bytes& content) {
    const int n = static_cast<int>(sig.size());
    const int data = P7VerifyData(content.data(), static_cast<int>(content.size()), sig.data(), n);
    Bytes holder(content.begin(), content.begin() + content.size() / 2);
    const long long first = static_cast<long long>(holder.size());
    holder.insert(holder.end(), 77, 'G');
    const long long second = static_cast<long long>(holder.size());
    holder.insert(holder.end(), content.begin() + content.size() / 2, content.end());
    const long long ranges[4] = {0, first, second, static_cast<long long>(content.size()) - first};
    const int spans = P7VerifyDataRanges(holder.data(), static_cast<long long>(holder.size()), ranges, 2, sig.data(), n);
    write_file(work("big.bin"), content);
    const int file = P7VerifyBigFile(work("big.bin").c_str(), sig.data(), n);
    EXPECT_EQ(data, spans);
    EXPECT_EQ(data, file);
    return data;
  }

  static std::string* work_;
};
std::string* CmsAlgorithms::work_ = nullptr;

// Every algorithm CMS signers use verifies, on all three roads, and openssl agrees; the same
// signature over content with one changed byte fails. MD5 is not checked: a code of its own.
TEST_F(CmsAlgorithms, EveryStandardSignatureAlgorithmVerifies) {
  struct Case {
    const char* what;
    const char* key;
    const char* keyspec;
    const char* args;
    int expected;
  };
  const Case cases[] = {
      {"RSA PKCS#1 v1.5 SHA-256", "rsa", "rsa:2048", "-md sha256", 0},
      {"RSA PKCS#1 v1.5 SHA-512, no signed attributes", "rsa", "rsa:2048", "-md sha512 -noattr", 0},
      {"RSA PKCS#1 v1.5 SHA-1", "rsa", "rsa:2048", "-md sha1", 0},
      {"RSA PKCS#1 v1.5 SHA3-256", "rsa", "rsa:2048", "-md sha3-256", 0},
      {"RSASSA-PSS SHA-256", "rsa", "rsa:2048", "-md sha256 -keyopt rsa_padding_mode:pss", 0},
      {"RSASSA-PSS SHA-384, salt 48", "rsa", "rsa:2048",
       "-md sha384 -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:48", 0},
      {"RSASSA-PSS SHA-256, no signed attributes", "rsa", "rsa:2048",
       "-md sha256 -noattr -keyopt rsa_padding_mode:pss", 0},
      {"ECDSA P-256 SHA-256", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha256", 0},
      {"ECDSA P-256, no signed attributes", "p256", "ec -pkeyopt ec_paramgen_curve:P-256", "-md sha256 -noattr", 0},
      {"ECDSA P-384 SHA-384", "p384", "ec -pkeyopt ec_paramgen_curve:P-384", "-md sha384", 0},
      {"ECDSA P-521 SHA-512", "p521", "ec -pkeyopt ec_paramgen_curve:P-521", "-md sha512", 0},
      {"ECDSA brainpoolP256r1 SHA-256", "bp256", "ec -pkeyopt ec_paramgen_curve:brainpoolP256r1", "-md sha256", 0},
      {"ECDSA secp256k1 SHA-256", "k256", "ec -pkeyopt ec_paramgen_curve:secp256k1", "-md sha256", 0},
      {"RSA with MD5", "rsa", "rsa:2048", "-md md5", CRY_ERR_NOT_SUPPORTED},
  };
  const Bytes content = sample(70000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = identity(c.key, c.keyspec);
    const Bytes sig = cms_sign(id, content, c.args);
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(openssl_accepts(sig, content));
    testing::internal::CaptureStderr();
    EXPECT_EQ(verify_all_roads(sig, content), c.expected);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("cryptane: signature algorithm not supported: ") != std::string::npos,
              c.expected == CRY_ERR_NOT_SUPPORTED)
        << log;
    Bytes changed = content;
    changed[41234] ^= 0x10;
    EXPECT_FALSE(openssl_accepts(sig, changed));
    EXPECT_EQ(verify_all_roads(sig, changed), c.expected == 0 ? CRY_ERR_VERIFY_FAILED : c.expected);
  }
}

// A damaged signature value or a changed signed attribute fails for the new algorithms as
// it does for RSA: the PSS and ECDSA checks look at the value they are given.
TEST_F(CmsAlgorithms, DamagedSignatureValuesFail) {
  const Bytes content = sample(5000, 2);
  for (const auto& [key, spec, args] :
       {std::tuple{"rsa", "rsa:2048", "-md sha256 -keyopt rsa_padding_mode:pss"},
        std::tuple{"p384", "ec -pkeyopt ec_paramgen_curve:P-384", "-md sha384"}}) {
    SCOPED_TRACE(args);
    Bytes sig = cms_sign(identity(key, spec), content, args);
    ASSERT_GT(sig.size(), 10u);
    EXPECT_EQ(P7VerifyData(content.data(), static_cast<int>(content.size()), sig.data(), static_cast<int>(sig.size())),
              0);
    // The signature value is the SignedData's last OCTET STRING: its last bytes end the file.
    Bytes bad = sig;
    bad[bad.size() - 3] ^= 0x01;
    EXPECT_FALSE(openssl_accepts(bad, content));
    EXPECT_EQ(P7VerifyData(content.data(), static_cast<int>(content.size()), bad.data(), static_cast<int>(bad.size())),
              CRY_ERR_VERIFY_FAILED);
  }
}

// SubFilter adbe.pkcs7.sha1: the SignedData holds the SHA-1 digest of the covered bytes as its
// content, and signs that.
TEST_F(CmsAlgorithms, EncapsulatedSha1DigestIsCheckedAgainstTheData) {
  const Bytes content = sample(20000, 3);
  Bytes sha1(20);
  unsigned int len = 0;
  EVP_Digest(content.data(), content.size(), sha1.data(), &len, EVP_sha1(), nullptr);
  for (const char* args : {"-nodetach -md sha1", "-nodetach -md sha256", "-nodetach -md sha1 -noattr"}) {
    SCOPED_TRACE(args);
    const Bytes sig = cms_sign(identity("rsa", "rsa:2048"), sha1, args);
    // openssl hands out the signed content: the 20 digest bytes.
    write_file(work("e.p7"), sig);
    std::string out;
    ASSERT_EQ(run_out("openssl cms -verify -noverify -binary -inform DER -in '" + work("e.p7") + "' -out '" +
                          work("e.out") + "'",
                      &out),
              0)
        << out;
    EXPECT_EQ(read_file(work("e.out")), sha1);
    EXPECT_EQ(verify_all_roads(sig, content), 0);
    Bytes changed = content;
    changed[100] ^= 1;
    EXPECT_EQ(verify_all_roads(sig, changed), CRY_ERR_VERIFY_FAILED);
  }
  // The digest inside is checked over the same signature: a SignedData over other 20 bytes
  // does not pass for this content.
  Bytes other = sha1;
  other[0] ^= 1;
  const Bytes sig = cms_sign(identity("rsa", "rsa:2048"), other, "-nodetach -md sha1");
  EXPECT_EQ(verify_all_roads(sig, content), CRY_ERR_VERIFY_FAILED);
}

// ------------------------------------------------------------------ time stamps

// A root, a time-stamp authority it issued (timeStamping usage) and the openssl ts
// configuration that makes tokens with it.
struct Authority {
  std::string dir, root, cert, key, config;
};

Authority make_authority(const std::string& dir, const std::string& tsa_ext, const std::string& days = "30",
                         const std::string& ess = "sha256") {
  Authority a;
  a.dir = dir;
  fs::create_directories(dir);
  a.root = dir + "/root.crt";
  a.cert = dir + "/tsa.crt";
  a.key = dir + "/tsa.key";
  a.config = dir + "/tsa.cnf";
  write_text(dir + "/tsa.ext", tsa_ext);
  std::string out;
  EXPECT_EQ(run_out("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Test TSA Root' -keyout '" + dir +
                        "/root.key' -out '" + a.root + "' && openssl req -new -newkey rsa:2048 -nodes -subj "
                        "'/CN=Test TSA' -keyout '" + a.key + "' -out '" + dir + "/tsa.csr' && openssl x509 -req -in '" +
                        dir + "/tsa.csr' -CA '" + a.root + "' -CAkey '" + dir + "/root.key' -CAcreateserial -days " +
                        days + " -extfile '" + dir + "/tsa.ext' -out '" + a.cert + "'",
                    &out),
            0)
      << out;
  write_text(dir + "/serial", "01\n");
  write_text(a.config, "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + dir +
                           "/serial\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                           "digests = md5, sha1, sha256, sha384, sha512\naccuracy = secs:1\n"
                           "ess_cert_id_alg = " + ess + "\ncrypto_device = builtin\n");
  return a;
}

const char kTsaExt[] =
    "basicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n";

// A token over data: `digest` the imprint's (openssl ts -query -<digest>), with or without
// the authority's certificate inside.
Bytes token_over(const Authority& a, const Bytes& data, const std::string& digest = "sha256", bool with_cert = true) {
  write_file(a.dir + "/data.bin", data);
  std::string out;
  EXPECT_EQ(run_out("openssl ts -query -data '" + a.dir + "/data.bin' -" + digest + (with_cert ? " -cert" : "") +
                        " -no_nonce -out '" + a.dir + "/q.tsq' && openssl ts -reply -config '" + a.config +
                        "' -queryfile '" + a.dir + "/q.tsq' -inkey '" + a.key + "' -signer '" + a.cert +
                        "' -token_out -out '" + a.dir + "/tok.der'",
                    &out),
            0)
      << out;
  return read_file(a.dir + "/tok.der");
}

int check_token(const Bytes& token, const Bytes& data, std::string* why = nullptr) {
  // The data sits between two pieces that are not covered, as a PDF's ranges leave them.
  Bytes holder(10, 'x');
  holder.insert(holder.end(), data.begin(), data.end());
  holder.insert(holder.end(), 10, 'y');
  const long long ranges[2] = {10, static_cast<long long>(data.size())};
  char text[256] = {0};
  const int rc = VerifyTimeStampDataRanges(holder.data(), static_cast<long long>(holder.size()), ranges, 1,
                                           token.data(), static_cast<int>(token.size()), text, sizeof text);
  if (why) *why = text;
  return rc;
}

// The authority counts only when the user trusts it: its root or its own certificate in the
// time-stamp root list (a setting), or the device's ca.pem.
TEST_F(CmsAlgorithms, TimeStampAuthorityMustBeTrusted) {
  const Authority a = make_authority(work("tsa-trust"), kTsaExt);
  const Authority stranger = make_authority(work("tsa-stranger"), kTsaExt);
  const Bytes data = sample(4000, 4);
  const Bytes token = token_over(a, data);
  const Bytes bare = token_over(a, data, "sha256", false);  // no certificate inside
  // openssl agrees that the token is sound when its root is trusted.
  std::string out;
  write_file(work("tok.der"), token);
  write_file(work("tok.bin"), data);
  EXPECT_EQ(run_out("openssl ts -verify -token_in -in '" + work("tok.der") + "' -data '" + work("tok.bin") +
                        "' -CAfile '" + a.root + "'",
                    &out),
            0)
      << out;
  // A re-keyed root of the authority's issuer's name, expired, without key identifier (a version 1
  // certificate, as old test roots are), beside the authority's certificate or its root: each
  // listed certificate is trusted by itself, and a stranger of the issuer's name changes nothing.
  const std::string rekeyed = a.dir + "/rekeyed-root.crt";
  ASSERT_EQ(run_out("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=Test TSA Root' -keyout '" + a.dir +
                        "/rekeyed.key' -out '" + a.dir + "/rekeyed.csr' && openssl x509 -req -in '" + a.dir +
                        "/rekeyed.csr' -signkey '" + a.dir + "/rekeyed.key' -days -1 -out '" + rekeyed + "'",
                    &out),
            0)
      << out;
  const std::string cert_and_rekeyed = a.dir + "/cert-and-rekeyed.pem";
  write_text(cert_and_rekeyed, text(read_file(a.cert)) + text(read_file(rekeyed)));
  const std::string rekeyed_and_root = a.dir + "/rekeyed-and-root.pem";
  write_text(rekeyed_and_root, text(read_file(rekeyed)) + text(read_file(a.root)));
  struct Case {
    const char* what;
    std::string roots;  // the TimeStampRoots file
    const Bytes* token;
    int expected;
  };
  const Case cases[] = {
      {"no list", "", &token, CRY_ERR_VERIFY_FAILED},
      {"its root listed", a.root, &token, 0},
      {"its own certificate listed", a.cert, &token, 0},
      {"its own certificate and a re-keyed root of its issuer's name listed", cert_and_rekeyed, &token, 0},
      {"a re-keyed root of its issuer's name and its root listed", rekeyed_and_root, &token, 0},
      {"only a re-keyed root of its issuer's name listed", rekeyed, &token, CRY_ERR_VERIFY_FAILED},
      {"token without certificate, its own certificate and a re-keyed root listed", cert_and_rekeyed, &bare, 0},
      {"another authority's root listed", stranger.root, &token, CRY_ERR_VERIFY_FAILED},
      {"a list that does not exist", work("missing.pem"), &token, CRY_ERR_VERIFY_FAILED},
      {"token without certificate, root listed", a.root, &bare, CRY_ERR_VERIFY_FAILED},
      {"token without certificate, its certificate listed", a.cert, &bare, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vw::reg::SetString(kRegistryKey, "TimeStampRoots", c.roots);
    std::string why;
    EXPECT_EQ(check_token(*c.token, data, &why), c.expected) << why;
    // Judged as a document time stamp's value by the report (no data to compare the
    // imprint with), the token's authority counts the same.
    EXPECT_EQ(VerifyPDFTimeStamp(c.token->data(), static_cast<int>(c.token->size())), c.expected);
    if (c.expected != 0) {
      EXPECT_FALSE(why.empty());
    }
  }
  // A device's ca.pem is trusted as well.
  const std::string dev = make_device("--no-tsa");
  {
    const Bytes root = read_file(a.root);
    std::ofstream ca(dev + "/ca.pem", std::ios::app);
    ca << text(root);
  }
  use_device(dev);
  vw::reg::SetString(kRegistryKey, "TimeStampRoots", "");
  EXPECT_EQ(check_token(token, data), 0);
  use_device("");
  fs::remove_all(fs::path(dev).parent_path());
}

// An authority that reissued its certificate (same issuer, subject and serial, a new key), with
// both certificates in the list: the one whose key made the token's signature is its signer,
// wherever it stands in the list. A certificate of that name whose key did not sign counts for
// nothing.
TEST_F(CmsAlgorithms, TimeStampAuthorityReissuedUnderTheSameSerial) {
  const Authority a = make_authority(work("tsa-reissued"), kTsaExt);
  std::string serial;
  ASSERT_EQ(run_out("openssl x509 -noout -serial -in '" + a.cert + "'", &serial), 0) << serial;
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of(" \n") + 1);
  const std::string again = a.dir + "/again.crt";
  std::string out;
  ASSERT_EQ(run_out("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=Test TSA' -keyout '" + a.dir +
                        "/again.key' -out '" + a.dir + "/again.csr' && openssl x509 -req -in '" + a.dir +
                        "/again.csr' -CA '" + a.root + "' -CAkey '" + a.dir + "/root.key' -set_serial 0x" + serial +
                        " -days 30 -extfile '" + a.dir + "/tsa.ext' -out '" + again + "'",
                    &out),
            0)
      << out;
  const std::string both = a.dir + "/both.pem";  // the reissued certificate first
  write_text(both, text(read_file(again)) + text(read_file(a.cert)));
  const Bytes data = sample(2500, 8);
  const Bytes token = token_over(a, data);
  const Bytes bare = token_over(a, data, "sha256", false);
  struct Case {
    const char* what;
    std::string roots;
    const Bytes* token;
    int expected;
  };
  const Case cases[] = {
      {"token with its certificate, both listed", both, &token, 0},
      {"token without certificate, both listed", both, &bare, 0},
      {"token with its certificate, its root listed", a.root, &token, 0},
      {"token without certificate, only the other key listed", again, &bare, CRY_ERR_VERIFY_FAILED},
      {"token with its certificate, only the other key listed", again, &token, CRY_ERR_VERIFY_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vw::reg::SetString(kRegistryKey, "TimeStampRoots", c.roots);
    std::string why;
    EXPECT_EQ(check_token(*c.token, data, &why), c.expected) << why;
    EXPECT_EQ(VerifyPDFTimeStamp(c.token->data(), static_cast<int>(c.token->size())), c.expected);
  }
}

// The imprint: SHA-256 and stronger; SHA-1 only where the setting allows it; MD5 never. The
// imprint must be the digest of the data, and a damaged token fails.
TEST_F(CmsAlgorithms, TimeStampImprintDigestAndData) {
  const Authority a = make_authority(work("tsa-imprint"), kTsaExt);
  vw::reg::SetString(kRegistryKey, "TimeStampRoots", a.root);
  const Bytes data = sample(3000, 5);
  struct Case {
    const char* digest;
    int allow_sha1;
    int expected;
  };
  const Case cases[] = {
      {"sha256", 0, 0},
      {"sha384", 0, 0},
      {"sha512", 0, 0},
      {"sha1", 0, CRY_ERR_NOT_SUPPORTED},
      {"sha1", 1, 0},
      {"md5", 1, CRY_ERR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digest) + " allow-sha1=" + std::to_string(c.allow_sha1));
    vw::reg::SetDword(kRegistryKey, "TimeStampAllowSha1", static_cast<uint32_t>(c.allow_sha1));
    const Bytes token = token_over(a, data, c.digest);
    EXPECT_EQ(check_token(token, data), c.expected);
    Bytes other = data;
    other[1000] ^= 2;
    EXPECT_NE(check_token(token, other), 0);
  }
  vw::reg::SetDword(kRegistryKey, "TimeStampAllowSha1", 0);
  const Bytes token = token_over(a, data);
  // Damage inside the signed TSTInfo, and in the signature value at the end.
  for (std::size_t at : {token.size() / 3, token.size() - 5}) {
    Bytes bad = token;
    bad[at] ^= 0x04;
    EXPECT_NE(check_token(bad, data), 0) << at;
  }
  // Not a token at all: a detached signature.
  const Bytes cms = cms_sign(identity("rsa", "rsa:2048"), data, "-md sha256");
  EXPECT_EQ(check_token(cms, data), CRY_ERR_VERIFY_FAILED);
}

// The authority's certificate: the timeStamping usage, valid at the token's time, and named
// by the ESS signing-certificate attribute in either version.
TEST_F(CmsAlgorithms, TimeStampAuthorityCertificate) {
  const Bytes data = sample(2000, 6);
  const Authority v1 = make_authority(work("tsa-ess1"), kTsaExt, "30", "sha1");
  const Authority v2 = make_authority(work("tsa-ess2"), kTsaExt, "30", "sha256");
  const Authority expired = make_authority(work("tsa-expired"), kTsaExt, "-1");
  for (const Authority* a : {&v1, &v2, &expired}) {
    SCOPED_TRACE(a->dir);
    vw::reg::SetString(kRegistryKey, "TimeStampRoots", a->root);
    std::string why;
    EXPECT_EQ(check_token(token_over(*a, data), data, &why), a == &expired ? CRY_ERR_VERIFY_FAILED : 0) << why;
  }
  // The TSTInfo of a sound token signed again with openssl cms (which writes no ESS
  // attribute): by a listed certificate without the timeStamping usage, and by the authority.
  {
    const Bytes token = token_over(v2, data);
    write_file(work("t.der"), token);
    std::string out;
    ASSERT_EQ(run_out("openssl cms -verify -noverify -binary -inform DER -in '" + work("t.der") + "' -out '" +
                          work("t.tst") + "'",
                      &out),
              0)
        << out;
    const std::string plain = identity("plain", "rsa:2048");
    for (const auto& [signer, key, expected_why] :
         {std::tuple{plain + ".crt", plain + ".key", "timeStamping"},
          std::tuple{v2.cert, v2.key, "signing-certificate"}}) {
      SCOPED_TRACE(expected_why);
      out.clear();
      ASSERT_EQ(run_out("openssl cms -sign -nodetach -binary -outform DER -md sha256 -econtent_type "
                            "1.2.840.113549.1.9.16.1.4 -signer '" + signer + "' -inkey '" + key + "' -in '" +
                            work("t.tst") + "' -out '" + work("t2.der") + "'",
                        &out),
                0)
          << out;
      vw::reg::SetString(kRegistryKey, "TimeStampRoots", signer == v2.cert ? v2.root : signer);
      std::string why;
      EXPECT_EQ(check_token(read_file(work("t2.der")), data, &why), CRY_ERR_VERIFY_FAILED);
      EXPECT_NE(why.find(expected_why), std::string::npos) << why;
    }
    // The untouched token passes with the same list: the refusals above are about the signer.
    EXPECT_EQ(check_token(token, data), 0);
  }
  // genTime as the report shows it is the token's own.
  const Bytes token = token_over(v2, data);
  write_file(work("g.der"), token);
  std::string out;
  ASSERT_EQ(run_out("openssl cms -verify -noverify -binary -inform DER -in '" + work("g.der") + "' -out '" +
                        work("g.tst") + "' && openssl asn1parse -inform DER -in '" + work("g.tst") + "'",
                    &out),
            0)
      << out;
  const std::size_t at = out.find("GENERALIZEDTIME   :");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string gen = out.substr(at + 19, out.find('\n', at) - at - 19);
  Bytes item6;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) {
              return GetTimeStampInfo(token.data(), static_cast<int>(token.size()), 6, o, l);
            }, item6),
            0);
  EXPECT_EQ(text(item6), gen);
  Bytes item7;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) {
              return GetTimeStampInfo(token.data(), static_cast<int>(token.size()), 7, o, l);
            }, item7),
            0);
  EXPECT_EQ(item7, cert_der(v2.cert));
}

// The device's own authority stamps its signatures; VerifyPDFTimeStamp judges that token with
// the same rules, and refuses it when the device no longer trusts the authority's root.
TEST_F(CmsAlgorithms, SignatureTimeStampOfTheDeviceAuthority) {
  const std::string dev = make_device();
  use_device(dev);
  ASSERT_EQ(LoginIn("", kPin), 0);
  ASSERT_EQ(SetCurrentCertID("rsa-signer"), 0);
  const Bytes content = sample(5000, 7);
  Bytes sig;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) {
              return P7SignData(content.data(), static_cast<int>(content.size()), "0,1,2,3", 7, o, l);
            }, sig),
            0);
  EXPECT_EQ(VerifyPDFTimeStamp(sig.data(), static_cast<int>(sig.size())), 0);
  Logout();
  UnInitNuvLib();
  // The same device without its roots: the authority is a stranger now.
  write_text(dev + "/ca.pem", "");
  ASSERT_EQ(InitNuvLib(), 0);
  EXPECT_EQ(VerifyPDFTimeStamp(sig.data(), static_cast<int>(sig.size())), CRY_ERR_VERIFY_FAILED);
  use_device("");
  fs::remove_all(fs::path(dev).parent_path());
}

}  // namespace
