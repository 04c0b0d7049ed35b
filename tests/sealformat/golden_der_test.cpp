// Seals and signatures of every encoding built from fixed field values, against files written
// once and kept in golden/: the objects must write exactly those bytes, read them and write
// them back unchanged, and openssl must read them as well-formed DER.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "seal_fixtures.h"

using namespace zeph;
using namespace fixtures;

namespace {

// Builds a seal and a signature around it from constant values for each parameter set and compares
// both with stored DER. Build encodes the seal first and then the signature from the same object.
// The test then loads the stored bytes into new objects and encodes them again, so a fault in
// reading shows apart from one in writing. The signature values are constant bytes, because real
// SM2 signatures contain a random part and would differ on every run.
struct Golden {
  const char* name;
  SealEncoding encoding;
  int certListType;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Golden.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

// A file that cannot be opened gives an empty result, not an error, hence the emptiness checks in
// the test.
Bytes ReadGolden(const std::string& file) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A DER ECDSA-Sig-Value with fixed r and s (the form a signer hands over).
Bytes FixedSignatureValue() {
  // 0x44 is 68: two INTEGERs of 2 + 32 bytes. Their first bytes, 0x11 and 0x22, have the top bit
  // clear, so no zero byte goes in front.
  return Hex("3044 0220" + std::string(64, '1') + "0220" + std::string(64, '2'));
}

// The seal and the signature around it, every field fixed.
std::pair<Bytes, Bytes> Build(const Golden& g) {
  auto obj = CreateSealObject(g.encoding);
  obj->SetVid("vid-7");
  // The explicit length keeps the zero bytes inside the literal and takes in its closing NUL: 13 +
  // 1 = 14.
  obj->SetPicture("png", Bytes("\x89PNG\r\n\x1a\n\0\0pic", 14), 120, 80);
  std::vector<Bytes> certs{"cert-one", "cert-two"};
  if (g.encoding == SealEncoding::V3) {
    static_cast<SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", Bytes(32, '\x11')}});
    certs.clear();
  }
  if (g.encoding == SealEncoding::V4 && g.certListType == 2)
    static_cast<SESealImpl_V4&>(*obj).SetDigests({{"SM3", Bytes(32, '\x01')}, {"SHA1", Bytes(20, '\x02')}});
  obj->SetProperty(3, "测试专用章", g.certListType, certs, kCreate, kStart, kEnd);
  obj->SetExtDatas({{"1.2.3.4", true, "ext-a"}, {"1.2.3.5", false, Bytes("\0b\0", 3)}});
  // OpenSSL can trim trailing zero bytes when it writes a BIT STRING, so the value ends in two of
  // them to make such a loss visible.
  obj->SetSignInfo("maker-cert", kSm3WithSm2, Bytes(64, '\x33') + Bytes(2, '\0'));
  if (g.encoding == SealEncoding::V4)
    static_cast<SESealImpl_V4&>(*obj).SetToSignExtDatas({{"1.2.3.6", false, "tbs-ext"}});
  Bytes seal, sig;
  EXPECT_EQ(obj->EncodeSeal(seal), 0);
  EXPECT_EQ(obj->SetSignatureContent("", 1700000000, Bytes(32, '\x5a') + Bytes(1, '\0'), "property", "signer-cert",
                                     kSm3WithSm2, FixedSignatureValue(),
                                     g.encoding == SealEncoding::V4 ? "time-stamp-token" : ""),
            0);
  EXPECT_EQ(obj->EncodeSignature(sig), 0);
  return {seal, sig};
}

class GoldenDer : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenDer, WritesReadsAndRewritesTheKeptBytes) {
  const Golden& g = GetParam();
  Bytes goldenSeal = ReadGolden(std::string(g.name) + ".seal.der");
  Bytes goldenSig = ReadGolden(std::string(g.name) + ".sig.der");
  ASSERT_FALSE(goldenSeal.empty());
  ASSERT_FALSE(goldenSig.empty());

  auto [seal, sig] = Build(g);
  EXPECT_EQ(seal, goldenSeal);
  EXPECT_EQ(sig, goldenSig);

  auto sealReader = CreateSealObject(g.encoding);
  ASSERT_EQ(sealReader->LoadSeal(goldenSeal), 0);
  Bytes again;
  ASSERT_EQ(sealReader->EncodeSeal(again), 0);
  EXPECT_EQ(again, goldenSeal);

  auto sigReader = CreateSealObject(g.encoding);
  ASSERT_EQ(sigReader->LoadSignature(goldenSig), 0);
  ASSERT_EQ(sigReader->EncodeSignature(again), 0);
  EXPECT_EQ(again, goldenSig);

  for (const Bytes* der : {&goldenSeal, &goldenSig}) {
    std::string parsed = Asn1Parse(*der);
    EXPECT_NE(parsed.find("rc=0"), std::string::npos) << parsed;
    EXPECT_EQ(parsed.find("Error"), std::string::npos) << parsed;
  }
}

// GoogleTest allows only letters, digits and underscores in these names. The name also selects the
// files, so "v1_old" reads v1_old.seal.der and v1_old.sig.der.
INSTANTIATE_TEST_SUITE_P(AllEncodings, GoldenDer,
                         ::testing::Values(Golden{"v1", SealEncoding::V1, 1}, Golden{"v1_old", SealEncoding::V1_old, 1},
                                           Golden{"v3", SealEncoding::V3, 2}, Golden{"v4_certs", SealEncoding::V4, 1},
                                           Golden{"v4_digests", SealEncoding::V4, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
