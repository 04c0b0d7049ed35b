// Signing with the device and verifying: round trips for SM2 and RSA signers, outside
// verifiers agreeing, and the failure codes of each broken part.
#include <gtest/gtest.h>

#include "../platform/tolv/test_servers.h"
#include "module_env.h"

namespace {

using modenv::Bytes;
using modenv::Env;

constexpr char kSm2Id[] = "sm2-signer";
constexpr char kRsaId[] = "rsa-signer";

class SignVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    Env& env = Env::Get();
    if (!std::filesystem::exists(std::string(VEMO_BINARY_DIR) + "/bin/" + kNuvLibraryFile))
      GTEST_SKIP() << "the Nuv library is not built";
    saved_ = zeph::Config();
    zeph::Config() = zeph::ModuleConfig();
    ASSERT_EQ(0, SKV_Initialize());
    const Bytes chain = env.TrustChain();
    ASSERT_EQ(0, SKV_Set_Certificate_trust_chain(chain.data(), static_cast<int>(chain.size())));
    hash_ = Bytes(32, '\x5c');
  }
  void TearDown() override {
    SKV_Release();
    zeph::Config() = saved_;
    std::filesystem::remove(Env::Get().dir + "/module/" + zeph::kLocalCrlName);
  }

  // SKV_Sign as a caller uses it: a length query, then the call with a buffer of that size.
  int Sign(const char* certId, const char* algorithm, const Bytes& seal, Bytes& out, int* queried = nullptr) {
    int len = 0;
    int r = SKV_Sign(certId, nullptr, "prop", 4, algorithm, nullptr, hash_.data(), static_cast<int>(hash_.size()),
                     nullptr, 0, seal.data(), static_cast<int>(seal.size()), nullptr, &len);
    if (r != 0) return r;
    if (queried) *queried = len;
    out.assign(static_cast<size_t>(len), '\0');
    r = SKV_Sign(certId, nullptr, "prop", 4, algorithm, nullptr, hash_.data(), static_cast<int>(hash_.size()),
                 nullptr, 0, seal.data(), static_cast<int>(seal.size()), out.data(), &len);
    if (r == 0) out.resize(static_cast<size_t>(len));
    return r;
  }
  int VerifyEx(const Bytes& sig, const Bytes& hash) {
    return SKV_Verify_SES_Sign_Ex(sig.data(), static_cast<int>(sig.size()), hash.data(), static_cast<int>(hash.size()));
  }

  zeph::ModuleConfig saved_;
  Bytes hash_;
};

TEST_F(SignVerify, Sm2AndRsaRoundTripsAgreeWithOpenssl) {
  Env& env = Env::Get();
  const Bytes seal = env.Seal();
  struct Case {
    const char* certId;
    const char* algorithm;
    const char* oid;
    pki::Cert* signer;
  };
  const Case cases[] = {{kSm2Id, "sm3withsm2", "1.2.156.10197.1.501", &env.sm2Signer},
                        {kSm2Id, "1.2.156.10197.1.501", "1.2.156.10197.1.501", &env.sm2Signer},
                        {kRsaId, "SHA256WithRSA", "1.2.840.113549.1.1.11", &env.rsaSigner}};
  for (const Case& c : cases) {
    Bytes sig;
    int queried = 0;
    ASSERT_EQ(0, Sign(c.certId, c.algorithm, seal, sig, &queried)) << c.algorithm;
    EXPECT_EQ(queried, static_cast<int>(sig.size()) + 16) << c.algorithm;
    EXPECT_EQ(0, VerifyEx(sig, hash_)) << c.algorithm;

    modenv::SignatureParts parts;
    ASSERT_TRUE(modenv::SplitSignatureV4(sig, parts));
    EXPECT_EQ(c.oid, parts.algorithm);
    EXPECT_EQ(c.signer->Der(), parts.cert);
    const std::string d = env.dir + "/out";
    std::filesystem::create_directories(d);
    pki::WriteFile(d + "/tbs", parts.toSign);
    pki::WriteFile(d + "/sig", parts.value);
    pki::WriteFile(d + "/cert.pem", c.signer->Pem());
    pki::Run("openssl x509 -in " + d + "/cert.pem -pubkey -noout > " + d + "/pub.pem");
    int status = -1;
    std::string out;
    if (c.signer == &env.sm2Signer)
      out = pki::Run("openssl pkeyutl -verify -pubin -inkey " + d + "/pub.pem -rawin -digest sm3 -pkeyopt "
                     "distid:1234567812345678 -in " + d + "/tbs -sigfile " + d + "/sig", &status);
    else
      out = pki::Run("openssl dgst -sha256 -verify " + d + "/pub.pem -signature " + d + "/sig " + d + "/tbs", &status);
    EXPECT_EQ(0, status) << c.algorithm << ": " << out;
  }
}

TEST_F(SignVerify, LengthQueryDoesNotSignTwice) {
  // SM2 signature values vary in length (70 to 72 bytes): a second device signature would
  // sooner or later give a signature of another length than the one the query announced.
  const Bytes seal = Env::Get().Seal();
  for (int i = 0; i < 12; ++i) {
    Bytes sig;
    int queried = 0;
    ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", seal, sig, &queried));
    EXPECT_EQ(queried - 16, static_cast<int>(sig.size()));
  }
  // A call with a buffer and no query before it signs by itself.
  Bytes big(8192, '\0');
  int bigLen = static_cast<int>(big.size());
  ASSERT_EQ(0, SKV_Sign(kSm2Id, nullptr, "prop", 4, "SM3WithSM2", nullptr, hash_.data(), 32, nullptr, 0, seal.data(),
                        static_cast<int>(seal.size()), big.data(), &bigLen));
  big.resize(static_cast<size_t>(bigLen));
  EXPECT_EQ(0, VerifyEx(big, hash_));
  // No seal: refused before any certificate check.
  int zero = 0;
  EXPECT_EQ(4634, SKV_Sign("no such certificate", nullptr, "p", 1, "SM3WithSM2", nullptr, hash_.data(), 32, nullptr,
                           0, seal.data(), 0, nullptr, &zero));
  // A buffer smaller than the signature is refused with the length it needs.
  Bytes small(10, '\0');
  int len = 10;
  EXPECT_EQ(4106, SKV_Sign(kSm2Id, nullptr, "prop", 4, "SM3WithSM2", nullptr, hash_.data(), 32, nullptr, 0,
                           seal.data(), static_cast<int>(seal.size()), small.data(), &len));
  EXPECT_GT(len, 10);
}

TEST_F(SignVerify, EachBrokenPartGivesItsCode) {
  Env& env = Env::Get();
  const Bytes seal = env.Seal();
  Bytes sig;
  ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", seal, sig));

  // A changed data hash.
  Bytes otherHash = hash_;
  otherHash[31] ^= 1;
  EXPECT_EQ(4641, VerifyEx(sig, otherHash));
  // A changed byte of the to-be-signed part (inside the property text "prop").
  Bytes tampered = sig;
  size_t pos = tampered.find("prop");
  ASSERT_NE(Bytes::npos, pos);
  tampered[pos] = 'P';
  EXPECT_EQ(4625, VerifyEx(tampered, hash_));
  // A signer outside the seal's list cannot sign with it, and a signature made by one with a
  // copied seal does not verify.
  Bytes out;
  EXPECT_EQ(4639, Sign("outsider", "SM3WithSM2", seal, out));
  sealfix::SignatureSpec spec;
  spec.time = env.now;
  spec.dataHash = hash_;
  Bytes foreign = sealfix::MakeSignatureV4(seal, spec, env.outsider);
  EXPECT_EQ(4639, VerifyEx(foreign, hash_));
  // The same hand-made signature by a listed signer verifies, also with a raw r||s value.
  EXPECT_EQ(0, VerifyEx(sealfix::MakeSignatureV4(seal, spec, env.sm2Signer), hash_));
  spec.rawSignature = true;
  EXPECT_EQ(0, VerifyEx(sealfix::MakeSignatureV4(seal, spec, env.sm2Signer), hash_));
}

// The whole verification reads the signature once for all its checks; each single check
// reads it for itself. Both roads give the same answers, for a good signature and for each
// broken part, and the whole verification stops at the first check that fails.
TEST_F(SignVerify, SingleChecksAndWholeVerificationAgree) {
  Env& env = Env::Get();
  const Bytes seal = env.Seal();
  sealfix::SignatureSpec spec;
  spec.time = env.now;
  spec.dataHash = hash_;
  const Bytes good = sealfix::MakeSignatureV4(seal, spec, env.sm2Signer);
  Bytes toSignChanged = good;
  toSignChanged[toSignChanged.find("prop")] = 'P';
  Bytes valueChanged = good;
  valueChanged[valueChanged.size() - 3] ^= 0x01;  // inside r||s, which ends the signature
  const pki::Cert stranger = pki::MakeCert("Stranger", pki::NewSm2Key(), nullptr, 0x77, env.now - 86400,
                                           env.now + 86400 * 30, false);
  sealfix::SealSpec withStranger = env.SealSpec();
  withStranger.certs.push_back(stranger.Der());
  sealfix::SealSpec lapsed = env.SealSpec();
  lapsed.validStart = env.now - 86400 * 20;
  lapsed.validEnd = env.now - 86400 * 10;
  Bytes badMaker = env.Seal();
  badMaker[badMaker.find(env.SealSpec().vid)] = 'W';
  Bytes otherHash = hash_;
  otherHash[0] ^= 0x01;

  struct Case {
    const char* label;
    Bytes sig;
    Bytes hash;
    int signature, cert, time, hashEx, seal, whole;
  };
  const Case cases[] = {
      {"good", good, hash_, 0, 0, 0, 0, 0, 0},
      {"to-be-signed changed", toSignChanged, hash_, 4625, 0, 0, 0, 0, 4625},
      {"signature value changed", valueChanged, hash_, 4625, 0, 0, 0, 0, 4625},
      {"other data hash", good, otherHash, 0, 0, 0, 4641, 0, 4641},
      {"signer outside the list", sealfix::MakeSignatureV4(seal, spec, env.outsider), hash_, 0, 0, 0, 0, 4639, 4639},
      {"signer of no trusted issuer",
       sealfix::MakeSignatureV4(sealfix::MakeSeal(withStranger, env.maker), spec, stranger), hash_, 0, 4622, 0, 0, 0,
       4622},
      {"seal lapsed before signing", sealfix::MakeSignatureV4(sealfix::MakeSeal(lapsed, env.maker), spec, env.sm2Signer),
       hash_, 0, 0, 0, 0, 4642, 4642},
      {"seal maker's signature broken", sealfix::MakeSignatureV4(badMaker, spec, env.sm2Signer), hash_, 0, 0, 0, 0,
       4644, 4644},
      {"not a signature", "junk", hash_, 4643, 4643, 4643, 4643, 4643, 4107},
  };
  for (const Case& c : cases) {
    const char* sig = c.sig.data();
    const int n = static_cast<int>(c.sig.size());
    // Each single check runs right after a version detection, as a caller runs it.
    auto single = [&](auto check) {
      int version = 0;
      SKV_GetVersion(sig, n, 1, &version);
      return check();
    };
    EXPECT_EQ(c.signature, single([&] { return SKV_Check_SES_Signature(sig, n); })) << c.label;
    EXPECT_EQ(c.cert, single([&] { return SKV_Check_SES_Signature_Cert(sig, n); })) << c.label;
    EXPECT_EQ(c.time, single([&] { return SKV_Check_SES_Signature_Time(sig, n); })) << c.label;
    EXPECT_EQ(c.hashEx, single([&] {
                return SKV_Check_SES_Signature_Hash_Ex(sig, n, c.hash.data(), static_cast<int>(c.hash.size()));
              }))
        << c.label;
    EXPECT_EQ(c.seal, single([&] { return SKV_Check_SES_Signature_Seal(sig, n); })) << c.label;
    EXPECT_EQ(c.whole, VerifyEx(c.sig, c.hash)) << c.label;
  }
}

TEST_F(SignVerify, SealValidityAndMakerRevocation) {
  Env& env = Env::Get();
  sealfix::SignatureSpec spec;
  spec.dataHash = hash_;
  // A seal that expired after the signing time still carries the signature; one that had
  // expired before it does not.
  sealfix::SealSpec s = env.SealSpec();
  s.validStart = env.now - 86400 * 20;
  s.validEnd = env.now - 86400 * 10;
  const Bytes expired = sealfix::MakeSeal(s, env.maker);
  spec.time = env.now - 86400 * 15;
  EXPECT_EQ(0, VerifyEx(sealfix::MakeSignatureV4(expired, spec, env.sm2Signer), hash_));
  spec.time = env.now - 86400 * 5;
  EXPECT_EQ(4642, VerifyEx(sealfix::MakeSignatureV4(expired, spec, env.sm2Signer), hash_));
  Bytes out;
  EXPECT_EQ(4647, Sign(kSm2Id, "SM3WithSM2", expired, out));

  // The maker revoked before the seal was made: listed in the local revocation list beside
  // the module, and in the configured maker list.
  const Bytes crl = pki::MakeCrl(env.sm2Ca, 2, {{0x51, env.now - 86400 * 60}});
  pki::WriteFile(env.dir + "/module/" + zeph::kLocalCrlName, crl);
  ASSERT_EQ(0, SKV_SetConfigEx(4, crl.data(), static_cast<int>(crl.size())));
  const Bytes seal = env.Seal();
  EXPECT_EQ(4645, SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size())));
  EXPECT_EQ(4651, SKV_Check_SESeal_Cert(seal.data(), static_cast<int>(seal.size())));
  spec.time = env.now;
  EXPECT_EQ(4645, VerifyEx(sealfix::MakeSignatureV4(seal, spec, env.sm2Signer), hash_));
  EXPECT_EQ(4645, Sign(kSm2Id, "SM3WithSM2", seal, out));
  // Revoked only after the seal was made: the seal stays good.
  const Bytes later = pki::MakeCrl(env.sm2Ca, 1, {{0x51, env.now - 86400}}, false);
  pki::WriteFile(env.dir + "/module/" + zeph::kLocalCrlName, later);
  ASSERT_EQ(0, SKV_SetConfigEx(4, later.data(), static_cast<int>(later.size())));
  EXPECT_EQ(0, SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size())));
}

TEST_F(SignVerify, DigestListsAndBase64Lists) {
  Env& env = Env::Get();
  sealfix::SealSpec s = env.SealSpec();
  s.certListType = 2;
  unsigned char md[32];
  unsigned int n = 0;
  const Bytes der = env.sm2Signer.Der();
  EVP_Digest(der.data(), der.size(), md, &n, EVP_sm3(), nullptr);
  s.digests = {{"sm3", Bytes(reinterpret_cast<char*>(md), n)}};
  const Bytes digestSeal = sealfix::MakeSeal(s, env.maker);
  Bytes sig;
  ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", digestSeal, sig));
  EXPECT_EQ(0, VerifyEx(sig, hash_));
  Bytes out;
  EXPECT_EQ(4639, Sign(kRsaId, "SHA256WithRSA", digestSeal, out));

  // The V3 encoding always lists digests.
  sealfix::SealSpec v3 = env.SealSpec();
  v3.version = 3;
  v3.digests = {{"1.2.156.10197.1.401", Bytes(reinterpret_cast<char*>(md), n)}};
  const Bytes sealV3 = sealfix::MakeSeal(v3, env.maker);
  int v = 0;
  ASSERT_EQ(0, SKV_GetVersion(sealV3.data(), static_cast<int>(sealV3.size()), 0, &v));
  EXPECT_EQ(3, v);
  ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", sealV3, sig));
  ASSERT_EQ(0, SKV_GetVersion(sig.data(), static_cast<int>(sig.size()), 1, &v));
  EXPECT_EQ(3, v);
  EXPECT_EQ(0, VerifyEx(sig, hash_));
  EXPECT_EQ(4639, Sign(kRsaId, "SHA256WithRSA", sealV3, out));

  // A list holding the certificate as Base64 text: SKV_Sign takes it, the two-step path not.
  sealfix::SealSpec b = env.SealSpec();
  b.certs = {base64_encode(env.rsaSigner.Der())};
  const Bytes textSeal = sealfix::MakeSeal(b, env.maker);
  ASSERT_EQ(0, Sign(kRsaId, "SHA256WithRSA", textSeal, sig));
  EXPECT_EQ(0, VerifyEx(sig, hash_));
  int len = 0;
  EXPECT_EQ(4639, SKV_GetDataForSign(kRsaId, nullptr, "p", 1, "x", nullptr, hash_.data(), 32, textSeal.data(),
                                     static_cast<int>(textSeal.size()), nullptr, &len));
}

TEST_F(SignVerify, TwoStepSigningWithAnOutsideSigner) {
  Env& env = Env::Get();
  const Bytes seal = env.Seal();
  int len = 0;
  ASSERT_EQ(0, SKV_GetDataForSign(kSm2Id, nullptr, "prop", 4, "SM3", nullptr, hash_.data(), 32, seal.data(),
                                  static_cast<int>(seal.size()), nullptr, &len));
  Bytes text(static_cast<size_t>(len), '\0');
  ASSERT_EQ(0, SKV_GetDataForSign(kSm2Id, nullptr, "prop", 4, "SM3", nullptr, hash_.data(), 32, seal.data(),
                                  static_cast<int>(seal.size()), text.data(), &len));
  text.resize(static_cast<size_t>(len));
  const Bytes tbs = base64_decode(text);
  const Bytes value = pki::SignData(env.sm2Signer.key.get(), tbs);
  ASSERT_EQ(0, SKV_GetSignature(value.data(), static_cast<int>(value.size()), nullptr, &len));
  Bytes sig(static_cast<size_t>(len), '\0');
  ASSERT_EQ(0, SKV_GetSignature(value.data(), static_cast<int>(value.size()), sig.data(), &len));
  sig.resize(static_cast<size_t>(len));
  EXPECT_EQ(0, VerifyEx(sig, hash_));
  // An empty signature value is an error, never an empty signature.
  len = 0;
  EXPECT_EQ(4630, SKV_GetSignature("", 0, nullptr, &len));
}

TEST_F(SignVerify, HashChecksOverDataAndFiles) {
  Env& env = Env::Get();
  const Bytes seal = env.Seal();
  const Bytes data = "the document bytes";
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sm3(), nullptr);
  hash_.assign(reinterpret_cast<char*>(md), n);
  Bytes sig;
  ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", seal, sig));
  const Bytes b64 = base64_encode(data);
  EXPECT_EQ(0, SKV_Verify_SES_Sign(sig.data(), static_cast<int>(sig.size()), b64.data(), static_cast<int>(b64.size())));
  const Bytes broken = b64.substr(0, 8) + "\n" + b64.substr(8);
  EXPECT_EQ(4641, SKV_Verify_SES_Sign(sig.data(), static_cast<int>(sig.size()), broken.data(),
                                      static_cast<int>(broken.size())));
  const std::string path = env.dir + "/document.bin";
  pki::WriteFile(path, data);
  EXPECT_EQ(0, SKV_Verify_SES_Sign_BigFile(sig.data(), static_cast<int>(sig.size()), path.c_str()));
  pki::WriteFile(path, data + "!");
  EXPECT_EQ(4641, SKV_Verify_SES_Sign_BigFile(sig.data(), static_cast<int>(sig.size()), path.c_str()));
}

TEST_F(SignVerify, SealChecksOfBothVersionsAndRawMakerValues) {
  Env& env = Env::Get();
  for (int version : {4, 2}) {
    for (bool raw : {false, true}) {
      sealfix::SealSpec s = env.SealSpec();
      s.version = version;
      s.rawMakerSignature = raw;
      const Bytes seal = sealfix::MakeSeal(s, env.maker);
      EXPECT_EQ(0, SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size()))) << version << raw;
      Bytes sig;
      EXPECT_EQ(0, Sign(kSm2Id, "SM3WithSM2", seal, sig)) << version << raw;
      int v = 0;
      ASSERT_EQ(0, SKV_GetVersion(sig.data(), static_cast<int>(sig.size()), 1, &v));
      EXPECT_EQ(version, v);
      EXPECT_EQ(0, VerifyEx(sig, hash_)) << version << raw;
    }
  }
  // A seal whose maker signature covers other bytes.
  sealfix::SealSpec s = env.SealSpec();
  Bytes seal = sealfix::MakeSeal(s, env.maker);
  size_t pos = seal.find(s.vid);
  ASSERT_NE(Bytes::npos, pos);
  seal[pos] = 'W';
  EXPECT_EQ(4644, SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size())));
  Bytes out;
  EXPECT_EQ(4644, Sign(kSm2Id, "SM3WithSM2", seal, out));
  // Good seals are remembered by their bytes: one checked good a moment ago, with a byte of
  // its maker's signature value changed, is refused.
  for (bool raw : {false, true}) {
    s = env.SealSpec();
    s.rawMakerSignature = raw;
    seal = sealfix::MakeSeal(s, env.maker);
    ASSERT_EQ(0, SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size()))) << raw;
    Bytes changed = seal;
    changed[changed.size() - 2] ^= 0x01;  // inside the value, which ends the seal
    EXPECT_EQ(4644, SKV_Verify_SESeal(changed.data(), static_cast<int>(changed.size()))) << raw;
  }
  // A seal that is not valid yet.
  s = env.SealSpec();
  s.validStart = env.now + 86400;
  seal = sealfix::MakeSeal(s, env.maker);
  EXPECT_EQ(4647, SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size())));
  EXPECT_EQ(4107, SKV_Verify_SESeal("junk", 4));
}

TEST_F(SignVerify, SealStatusIsAskedForVersion4Seals) {
  Env& env = Env::Get();
  testsrv::Seen seen;
  std::string status = "0";
  testsrv::Server srv([&](int fd) {
    std::string req;
    if (!testsrv::ReadFramed(fd, &req)) return;
    seen.Add(req);
    testsrv::WriteAll(fd, testsrv::Framed("", "{\"code\":\"0\",\"sealStatus\":\"" + status + "\"}"));
  });
  const Bytes seal = env.Seal();
  sealfix::SealSpec v1 = env.SealSpec();
  v1.version = 2;
  const Bytes sealV1 = sealfix::MakeSeal(v1, env.maker);
  Bytes sig, sigV1;
  ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", seal, sig));
  ASSERT_EQ(0, Sign(kSm2Id, "SM3WithSM2", sealV1, sigV1));

  ASSERT_EQ(0, SKV_SetConfigEx(0, "", 1));
  Bytes out;
  EXPECT_EQ(201, Sign(kSm2Id, "SM3WithSM2", seal, out));
  EXPECT_EQ(201, VerifyEx(sig, hash_));
  EXPECT_EQ(0, Sign(kSm2Id, "SM3WithSM2", sealV1, out));  // no query for other versions
  EXPECT_EQ(0, VerifyEx(sigV1, hash_));

  const std::string host = "tcp://127.0.0.1:" + std::to_string(srv.port());
  ASSERT_EQ(0, SKV_SetConfigEx(1, host.data(), static_cast<int>(host.size())));
  EXPECT_EQ(0, VerifyEx(sig, hash_));
  int len = 0;
  ASSERT_EQ(0, SKV_Get_Sign_Time_From_SIG(base64_encode(sig).data(), static_cast<int>(base64_encode(sig).size()),
                                          nullptr, &len));
  Bytes timeText(static_cast<size_t>(len), '\0');
  ASSERT_EQ(0, SKV_Get_Sign_Time_From_SIG(base64_encode(sig).data(), static_cast<int>(base64_encode(sig).size()),
                                          timeText.data(), &len));
  const sealfix::SealSpec spec = env.SealSpec();
  EXPECT_EQ("{\"sealCode\":\"" + spec.esID + "\",\"sealName\":\"" + spec.name + "\",\"timestamp\":\"" +
                base64_decode(timeText) + "\"}\n",
            seen.Last());
  EXPECT_EQ(0, Sign(kSm2Id, "SM3WithSM2", seal, out));
  EXPECT_EQ("{\"sealCode\":\"" + spec.esID + "\",\"sealName\":\"" + spec.name + "\",\"timestamp\":\"\"}\n",
            seen.Last());
  status = "1";
  EXPECT_EQ(203, Sign(kSm2Id, "SM3WithSM2", seal, out));
  EXPECT_EQ(203, VerifyEx(sig, hash_));
}

}  // namespace
