// Time-stamp tokens: obtained when signing, checked by openssl ts, verified with the
// signature, and the time at which an expired or revoked signer certificate is judged.
#include <gtest/gtest.h>

#include "module_env.h"
#include "test_tsa.h"

namespace {

using modenv::Bytes;
using modenv::Env;

// Signs and verifies seals with and without time-stamp tokens, using one test authority and two
// special signer certificates shared by the suite. Each test starts from a fresh module
// configuration with the trust chain loaded, and the saved configuration returns afterwards. Most
// signatures are built by hand, so the time the signer wrote and the time in the token can differ.
// The expiry and revocation tests rest on that gap: the same signature data passes on the written
// time and fails once a token says now.
class TimeStamps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Env& env = Env::Get();
    tsa = new testtsa::Tsa(env.dir + "/tsa", env.rsaCa);
    // The client looks the authority up through this pointer at each call, so it has to be set
    // before signing or verifying starts.
    testtsa::Tsa::Current() = tsa;
    zeph::CAppOpt::SetTimeStampFactory(testtsa::MakeClient);
    time_t now = env.now;
    // Valid from 100 days ago until one day ago: a time 10 days back lies inside the period, the
    // present does not.
    lapsed = new pki::Cert(pki::MakeCert("Lapsed Signer", pki::NewSm2Key(), &env.sm2Ca, 0x61, now - 86400 * 100,
                                         now - 86400, false));
    revocable = new pki::Cert(pki::MakeCert("Revoked Signer", pki::NewSm2Key(), &env.sm2Ca, 0x62, now - 86400 * 100,
                                            now + 86400 * 100, false));
  }
  static void TearDownTestSuite() {
    // The factory and the pointer are cleared before the delete, so the module cannot reach a
    // freed authority.
    zeph::CAppOpt::SetTimeStampFactory(nullptr);
    testtsa::Tsa::Current() = nullptr;
    delete tsa;
    delete lapsed;
    delete revocable;
  }
  void SetUp() override {
    if (!std::filesystem::exists(std::string(VEMO_BINARY_DIR) + "/bin/" + kNuvLibraryFile))
      GTEST_SKIP() << "the Nuv library is not built";
    saved_ = zeph::Config();
    zeph::Config() = zeph::ModuleConfig();
    ASSERT_EQ(0, SKV_Initialize());
    const Bytes chain = Env::Get().TrustChain();
    ASSERT_EQ(0, SKV_Set_Certificate_trust_chain(chain.data(), static_cast<int>(chain.size())));
  }
  void TearDown() override {
    SKV_Release();
    zeph::Config() = saved_;
    // The revocation test leaves its list in the module folder; removing it here keeps it from
    // affecting the next test.
    std::filesystem::remove(Env::Get().dir + "/module/" + zeph::kLocalCrlName);
  }
  static int VerifyEx(const Bytes& sig, const Bytes& hash) {
    return SKV_Verify_SES_Sign_Ex(sig.data(), static_cast<int>(sig.size()), hash.data(), static_cast<int>(hash.size()));
  }
  static Bytes SealFor(const pki::Cert& signer) {
    sealfix::SealSpec s = Env::Get().SealSpec();
    s.certs = {signer.Der()};
    // The seal starts 60 days back so that a signature dated 10 days ago still falls after its
    // start.
    s.validStart = Env::Get().now - 86400 * 60;
    return sealfix::MakeSeal(s, Env::Get().maker);
  }
  static inline testtsa::Tsa* tsa = nullptr;
  static inline pki::Cert *lapsed = nullptr, *revocable = nullptr;
  zeph::ModuleConfig saved_;
};

TEST_F(TimeStamps, SigningAddsATokenOpensslAccepts) {
  Env& env = Env::Get();
  ASSERT_EQ(0, SKV_SetConfigEx(2, "", 1));
  const Bytes seal = env.Seal();
  const Bytes hash(32, '\x21');
  int len = 0;
  // A null output buffer asks for the length; the second call fills a buffer of that size and sets
  // len to what was written.
  ASSERT_EQ(0, SKV_Sign("rsa-signer", nullptr, "p", 1, "SHA256WithRSA", nullptr, hash.data(), 32, nullptr, 0,
                        seal.data(), static_cast<int>(seal.size()), nullptr, &len));
  Bytes sig(static_cast<size_t>(len), '\0');
  ASSERT_EQ(0, SKV_Sign("rsa-signer", nullptr, "p", 1, "SHA256WithRSA", nullptr, hash.data(), 32, nullptr, 0,
                        seal.data(), static_cast<int>(seal.size()), sig.data(), &len));
  // The query announced the length of the signature with its token.
  EXPECT_EQ(static_cast<int>(sig.size()) - 16, len);
  // Drops the 16 unused bytes at the end, so that only the signature itself is split and verified.
  sig.resize(static_cast<size_t>(len));
  modenv::SignatureParts parts;
  ASSERT_TRUE(modenv::SplitSignatureV4(sig, parts));
  ASSERT_FALSE(parts.timeStamp.empty());
  std::string out;
  EXPECT_TRUE(tsa->Verify(parts.timeStamp, parts.value, &out)) << out;
  // The token holds a digest of the exact value, so one extra byte must make openssl refuse it.
  EXPECT_FALSE(tsa->Verify(parts.timeStamp, parts.value + "x"));
  EXPECT_EQ(0, VerifyEx(sig, hash));
}

TEST_F(TimeStamps, TokenOverAnotherValueFailsTheSignatureCheck) {
  Env& env = Env::Get();
  const Bytes seal = env.Seal();
  sealfix::SignatureSpec spec;
  spec.time = env.now;
  spec.dataHash = Bytes(32, '\x22');
  spec.stamp = [](const Bytes& value) { return tsa->Stamp(value); };
  EXPECT_EQ(0, VerifyEx(sealfix::MakeSignatureV4(seal, spec, env.sm2Signer), spec.dataHash));
  // This token is genuine in itself but covers other bytes, so the failure comes from the binding
  // between token and signature.
  spec.stamp = [](const Bytes&) { return tsa->Stamp("some other signature value"); };
  EXPECT_NE(0, VerifyEx(sealfix::MakeSignatureV4(seal, spec, env.sm2Signer), spec.dataHash));
}

TEST_F(TimeStamps, ExpiredSignerIsJudgedAtTheTokensTime) {
  Env& env = Env::Get();
  const Bytes seal = SealFor(*lapsed);
  sealfix::SignatureSpec spec;
  spec.time = env.now - 86400 * 10;  // the signer wrote a time inside its certificate's validity
  spec.dataHash = Bytes(32, '\x23');
  EXPECT_EQ(0, VerifyEx(sealfix::MakeSignatureV4(seal, spec, *lapsed), spec.dataHash));
  // The token says the signature was made now, after the certificate had expired.
  spec.stamp = [](const Bytes& value) { return tsa->Stamp(value); };
  // Token time is now, one day past the certificate's end, and it outweighs the written time of 10
  // days ago.
  EXPECT_EQ(4647, VerifyEx(sealfix::MakeSignatureV4(seal, spec, *lapsed), spec.dataHash));
}

TEST_F(TimeStamps, RevokedSignerIsJudgedAtTheTokensTime) {
  Env& env = Env::Get();
  // Revokes serial 0x62, the revocable signer, as of 5 days ago. The written time of 10 days ago
  // comes before that and passes; a token made now comes after it and gives 4651.
  const Bytes crl = pki::MakeCrl(env.sm2Ca, 2, {{0x62, env.now - 86400 * 5}});
  pki::WriteFile(env.dir + "/module/" + zeph::kLocalCrlName, crl);
  ASSERT_EQ(0, SKV_SetConfigEx(3, crl.data(), static_cast<int>(crl.size())));
  const Bytes seal = SealFor(*revocable);
  sealfix::SignatureSpec spec;
  spec.time = env.now - 86400 * 10;  // before the revocation
  spec.dataHash = Bytes(32, '\x24');
  EXPECT_EQ(0, VerifyEx(sealfix::MakeSignatureV4(seal, spec, *revocable), spec.dataHash));
  spec.stamp = [](const Bytes& value) { return tsa->Stamp(value); };
  EXPECT_EQ(4651, VerifyEx(sealfix::MakeSignatureV4(seal, spec, *revocable), spec.dataHash));
  // Without the signer list configured the library's answer cannot be settled.
  ASSERT_EQ(0, SKV_SetConfigEx(3, "", 0));
  // No token again, as in the case that passed above, so the cleared list is what changes the
  // result to 4658.
  spec.stamp = nullptr;
  EXPECT_EQ(4658, VerifyEx(sealfix::MakeSignatureV4(seal, spec, *revocable), spec.dataHash));
}

}  // namespace
