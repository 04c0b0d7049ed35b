// Pictures, seal names, signer certificates, signing times and the eleven seal fields.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "Base64.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "seal_fixture.h"

namespace {

using sealfix::Bytes;

// Builds seals and signatures in memory with sealfix, hands them to the exported SKV_ functions
// and compares what comes back with the spec they were built from. The suite set-up runs once and
// leaves a root and three certificates issued by it in static members, which the tests read but do
// not change. Spec() gives a test a fresh seal description to adjust before MakeSeal encodes it
// under a maker certificate. Content is usually fetched in two calls: a null buffer asks for the
// length, then a buffer of that size receives the bytes.
class Extraction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No Nuv library is registered in this scratch registry: the module runs without it.
    std::string pattern = (std::filesystem::temp_directory_path() / "vemo-extract-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string and
    // not a literal.
    scratch = mkdtemp(pattern.data());
    setenv("VEMO_REGISTRY", (scratch + "/registry").c_str(), 1);
    setenv("HOME", scratch.c_str(), 1);
    // One clock reading anchors the validity windows: the root runs from 400 days back to 3650
    // days ahead, and the other certificates, 200 days either way, stay inside it.
    now = std::time(nullptr);
    // The root comes first because the next three certificates are signed with its key; the null
    // issuer makes it self-signed.
    ca = new pki::Cert(pki::MakeCert("Root", pki::NewSm2Key(), nullptr, 1, now - 86400 * 400, now + 86400 * 3650, true));
    maker = new pki::Cert(pki::MakeCert("Seal Maker", pki::NewSm2Key(), ca, 2, now - 86400 * 200, now + 86400 * 200, false));
    rsaMaker = new pki::Cert(pki::MakeCert("RSA Maker", pki::NewRsaKey(), ca, 3, now - 86400 * 200, now + 86400 * 200, false));
    signer = new pki::Cert(pki::MakeCert("Signer", pki::NewSm2Key(), ca, 4, now - 86400 * 200, now + 86400 * 200, false));
  }
  static void TearDownTestSuite() {
    delete ca;
    delete maker;
    delete rsaMaker;
    delete signer;
    std::filesystem::remove_all(scratch);
  }
  // The dates are fixed rather than taken from the clock, so the expected time texts can be
  // constants. The signer stands first in the list because the seal information test expects the
  // first certificate back.
  static sealfix::SealSpec Spec(int version = 4) {
    sealfix::SealSpec s;
    s.version = version;
    s.certs = {signer->Der(), maker->Der()};
    s.createDate = 1748736000;            // 2025-06-01 08:00:00 at UTC+8
    s.validStart = 1748736000;
    // 3650 days is two short of ten calendar years, as 2028 and 2032 are leap years, so the end
    // falls on 2035-05-30 and not on 2035-06-01.
    s.validEnd = 1748736000 + 86400 * 3650;
    return s;
  }
  static inline std::string scratch;
  static inline time_t now;
  static inline pki::Cert *ca, *maker, *rsaMaker, *signer;
};

TEST_F(Extraction, PictureSizesInMillimetres) {
  struct Case {
    int w, h, mmW, mmH;
  };
  // The expected values match truncated arithmetic. 200x800 fits 25.4/96 per pixel: 52.9 gives 52
  // and 211.7 gives 211. 400 fits 25.4/600: 16.9 gives 16. Sizes 40 and 100 come back unchanged.
  // The pairs 100/101 and 299/300 sit on either side of a change of scale, and 200x800 shows that
  // a large height alone does not select the finer one.
  const Case cases[] = {{40, 40, 40, 40},    {100, 100, 100, 100}, {200, 800, 52, 211}, {400, 400, 16, 16},
                        {101, 50, 26, 13},   {50, 299, 13, 79},    {300, 50, 12, 2},    {600, 1200, 25, 50}};
  for (const Case& c : cases) {
    sealfix::SealSpec s = Spec();
    s.width = c.w;
    s.height = c.h;
    Bytes seal = sealfix::MakeSeal(s, *maker);
    // The sizes start at -1 so that a call which leaves them unset fails the comparison.
    int len = 0, w = -1, h = -1;
    // The null picture buffer makes this a length query, yet the width and height are still
    // delivered. The length counts raw picture bytes, unlike the plain form below, which counts
    // Base64 characters.
    ASSERT_EQ(0, SKV_Get_Pic_From_Eseal_Ex(seal.data(), static_cast<int>(seal.size()), nullptr, &len, &w, &h));
    EXPECT_EQ(static_cast<int>(s.picData.size()), len);
    EXPECT_EQ(c.mmW, w) << c.w << "x" << c.h;
    EXPECT_EQ(c.mmH, h) << c.w << "x" << c.h;
  }
}

TEST_F(Extraction, PicturesRawAndBase64WithCapacities) {
  for (int version : {4, 2}) {
    sealfix::SealSpec s = Spec(version);
    Bytes seal = sealfix::MakeSeal(s, *maker);
    const int n = static_cast<int>(seal.size());
    // With a null buffer the incoming length is not a capacity, so even a negative value must not
    // disturb the query.
    int len = -5;
    ASSERT_EQ(0, SKV_Get_Pic_From_Eseal(seal.data(), n, nullptr, &len));
    const Bytes b64 = base64_encode(s.picData);
    EXPECT_EQ(static_cast<int>(b64.size()), len);
    Bytes out(static_cast<size_t>(len), '\0');
    // The length from the query now serves as the capacity. An exact fit succeeds, so no room for
    // a terminating zero is demanded.
    ASSERT_EQ(0, SKV_Get_Pic_From_Eseal(seal.data(), n, out.data(), &len));
    EXPECT_EQ(b64, out);
    // The int given with a buffer is its capacity: one byte short is refused, nothing written.
    Bytes small(b64.size() - 1, '#');
    len = static_cast<int>(small.size());
    EXPECT_EQ(4106, SKV_Get_Pic_From_Eseal(seal.data(), n, small.data(), &len));
    // The refusal still reports the size needed, so a caller can allocate and try again.
    EXPECT_EQ(static_cast<int>(b64.size()), len);
    EXPECT_EQ(Bytes(b64.size() - 1, '#'), small);

    Bytes raw(s.picData.size(), '\0');
    char type[64];
    // The filler has no zero byte, so the string comparison below holds only if the call writes
    // the terminator itself.
    std::memset(type, 'x', sizeof type);
    // The length has to be set again: it still holds the Base64 size, which is larger than this
    // raw buffer and would overstate its capacity.
    len = static_cast<int>(raw.size());
    ASSERT_EQ(0, SKV_GetPic_From_SESeal(seal.data(), n, raw.data(), &len, type));
    EXPECT_EQ(s.picData, raw);
    EXPECT_STREQ("png", type);
    len = static_cast<int>(raw.size());
    ASSERT_EQ(0, SKV_Get_Pic_From_UKey(nullptr, 0, seal.data(), n, raw.data(), &len));
    EXPECT_EQ(s.picData, raw);

    len = 0;
    ASSERT_EQ(0, SKV_Get_SealName_From_Eseal(seal.data(), n, nullptr, &len));
    Bytes name(static_cast<size_t>(len), '\0');
    ASSERT_EQ(0, SKV_Get_SealName_From_Eseal(seal.data(), n, name.data(), &len));
    EXPECT_EQ(s.name, name);
  }
  int len = 0;
  // Absent input, whether a null pointer or a zero length, gives -1, while bytes that are present
  // but do not parse as a seal give 4107.
  EXPECT_EQ(-1, SKV_Get_Pic_From_Eseal(nullptr, 0, nullptr, &len));
  EXPECT_EQ(-1, SKV_GetPic_From_SESeal("x", 0, nullptr, &len, nullptr));
  EXPECT_EQ(4107, SKV_Get_Pic_From_Eseal_Ex("garbage", 7, nullptr, &len, nullptr, nullptr));
  EXPECT_EQ(4107, SKV_Get_SealName_From_Eseal("garbage", 7, nullptr, &len));
}

TEST_F(Extraction, LongPictureTypeIsCutToTheCallersBuffer) {
  sealfix::SealSpec s = Spec();
  s.picType = Bytes(100, 'g');
  Bytes seal = sealfix::MakeSeal(s, *maker);
  // The buffer is larger than the 64 bytes the call may fill, so the bytes past that limit can be
  // inspected.
  char type[80];
  std::memset(type, 'x', sizeof type);
  int len = 0;
  ASSERT_EQ(0, SKV_GetPic_From_SESeal(seal.data(), static_cast<int>(seal.size()), nullptr, &len, type));
  // 100 characters are cut to 63, which leaves index 63 for the terminating zero; index 64 must
  // keep its filler.
  EXPECT_EQ(Bytes(63, 'g'), Bytes(type));
  EXPECT_EQ('x', type[64]);
}

TEST_F(Extraction, SealInformationFields) {
  struct Case {
    int type;
    const char* text;
  };
  // Types 1 to 4 have texts of their own; 7 and 0 lie outside that range on both sides and share
  // the fallback text.
  const Case types[] = {{1, "单位章"}, {2, "个人章"}, {3, "合同章"}, {4, "财务章"}, {7, "其他章"}, {0, "其他章"}};
  for (const Case& t : types) {
    sealfix::SealSpec s = Spec();
    s.type = t.type;
    Bytes seal = sealfix::MakeSeal(s, *maker);
    int lens[11];
    for (int& l : lens) l = 0;
    // The first pass collects eleven lengths. The buffer and length pairs follow the same order as
    // the indexes of f below.
    ASSERT_EQ(0, SKV_GetSealInfo(seal.data(), static_cast<int>(seal.size()), nullptr, &lens[0], nullptr, &lens[1],
                                 nullptr, &lens[2], nullptr, &lens[3], nullptr, &lens[4], nullptr, &lens[5], nullptr,
                                 &lens[6], nullptr, &lens[7], nullptr, &lens[8], nullptr, &lens[9], nullptr, &lens[10]));
    std::vector<Bytes> f(11);
    // A field of length zero gets an empty string, whose data pointer is still not null, so the
    // second pass does not turn into a length query for it.
    for (int i = 0; i < 11; ++i) f[i].assign(static_cast<size_t>(lens[i]), '\0');
    ASSERT_EQ(0, SKV_GetSealInfo(seal.data(), static_cast<int>(seal.size()), f[0].data(), &lens[0], f[1].data(),
                                 &lens[1], f[2].data(), &lens[2], f[3].data(), &lens[3], f[4].data(), &lens[4],
                                 f[5].data(), &lens[5], f[6].data(), &lens[6], f[7].data(), &lens[7], f[8].data(),
                                 &lens[8], f[9].data(), &lens[9], f[10].data(), &lens[10]));
    EXPECT_EQ(s.esID, f[0]);
    EXPECT_EQ("4", f[1]);
    EXPECT_EQ(s.vid, f[2]);
    EXPECT_EQ(t.text, f[3]) << t.type;
    EXPECT_EQ(s.name, f[4]);
    // The certificate comes back as plain DER, whereas the signature functions tested below return
    // theirs in Base64.
    EXPECT_EQ(signer->Der(), f[5]);
    EXPECT_EQ("2025-06-01 08:00:00", f[6]);
    EXPECT_EQ("2035-05-30 08:00:00", f[7]);
    EXPECT_EQ("2025-06-01 08:00:00", f[8]);
    // Without a certificate library the maker's name is left as the caller gave it.
    EXPECT_EQ(0, lens[9]);
    // The algorithm name follows the maker's key: SM2 here, RSA in the seal built after the loop.
    EXPECT_EQ("SM3WithSM2", f[10]);
  }
  // A one-byte buffer is enough for the version digit; a too-small one keeps its bytes.
  sealfix::SealSpec s = Spec();
  s.certs.clear();
  Bytes seal = sealfix::MakeSeal(s, *rsaMaker);
  char digit = '#';
  int digitLen = 1;
  char code[4] = {'#', '#', '#', '#'};
  int codeLen = 4;
  // The certificate length starts at 99 so that the expected 0 proves the call wrote it.
  int certLen = 99, algLen = 0;
  // Fields with neither buffer nor length are skipped. The four-byte buffer is too small for its
  // field, but the call as a whole still returns 0 and reports the needed length, unlike the
  // picture functions, which answer 4106.
  ASSERT_EQ(0, SKV_GetSealInfo(seal.data(), static_cast<int>(seal.size()), code, &codeLen, &digit, &digitLen,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &certLen, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &algLen));
  EXPECT_EQ('4', digit);
  EXPECT_EQ(1, digitLen);
  EXPECT_EQ(Bytes(4, '#'), Bytes(code, 4));
  EXPECT_EQ(static_cast<int>(s.esID.size()), codeLen);
  EXPECT_EQ(0, certLen);  // no certificates: an empty first certificate
  EXPECT_EQ(13, algLen);  // "SHA256WithRSA"
  int l = 0;
  EXPECT_EQ(4107, SKV_GetSealInfo("nope", 4, nullptr, &l, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Extraction, SignerCertificateTimeAndPictureOfASignature) {
  sealfix::SealSpec s = Spec();
  s.width = 200;
  s.height = 800;
  Bytes seal = sealfix::MakeSeal(s, *maker);
  sealfix::SignatureSpec sig;
  // One hour after 08:00:00 at UTC+8, hence the 09:00:00 expected below.
  sig.time = 1748736000 + 3600;
  sig.dataHash = Bytes(32, '\x11');
  const Bytes der = sealfix::MakeSignatureV4(seal, sig, *signer);
  const Bytes b64 = base64_encode(der);
  const int n = static_cast<int>(b64.size());

  int len = 0;
  ASSERT_EQ(0, SKV_Get_Sign_Cert_From_SIG(b64.data(), n, nullptr, &len));
  Bytes out(static_cast<size_t>(len), '\0');
  ASSERT_EQ(0, SKV_Get_Sign_Cert_From_SIG(b64.data(), n, out.data(), &len));
  EXPECT_EQ(base64_encode(signer->Der()), out);

  ASSERT_EQ(0, SKV_Get_Sign_Time_From_SIG(b64.data(), n, nullptr, &len));
  out.assign(static_cast<size_t>(len), '\0');
  ASSERT_EQ(0, SKV_Get_Sign_Time_From_SIG(b64.data(), n, out.data(), &len));
  // The time text is itself wrapped in Base64, so it is decoded before the comparison.
  EXPECT_EQ("2025-06-01 09:00:00", base64_decode(out));

  ASSERT_EQ(0, SKV_Get_Pic_From_SIG(b64.data(), n, nullptr, &len));
  EXPECT_EQ(static_cast<int>(s.picData.size()), len);

  // The _Ex form uses the current object: make the signature's encoding current first.
  int version = 0;
  // This call takes the DER bytes, while the _SIG functions around it take the Base64 text.
  ASSERT_EQ(0, SKV_GetVersion(der.data(), static_cast<int>(der.size()), 1, &version));
  EXPECT_EQ(4, version);
  int w = 0, h = 0;
  out.assign(s.picData.size(), '\0');
  len = static_cast<int>(out.size());
  ASSERT_EQ(0, SKV_Get_Pic_From_SIG_Ex(b64.data(), n, out.data(), &len, &w, &h));
  EXPECT_EQ(s.picData, out);
  EXPECT_EQ(52, w);
  EXPECT_EQ(211, h);

  // A line break ends the Base64 text: what is before it is no signature.
  Bytes broken = b64.substr(0, 76) + "\r\n" + b64.substr(76);
  EXPECT_EQ(4107, SKV_Get_Sign_Cert_From_SIG(broken.data(), static_cast<int>(broken.size()), nullptr, &len));
  // A leading line break leaves no text at all, which gives the same 4613 as the empty input on
  // the next line.
  EXPECT_EQ(4613, SKV_Get_Sign_Cert_From_SIG("\r\nAAAA", 6, nullptr, &len));
  EXPECT_EQ(4613, SKV_Get_Pic_From_SIG("", 0, nullptr, &len));
}

}  // namespace
