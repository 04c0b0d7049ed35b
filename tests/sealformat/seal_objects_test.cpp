// Seal objects of the four encodings: what they write (checked with openssl asn1parse), that
// what they read they write back byte for byte, and the signatures made over their bytes.
#include <gtest/gtest.h>

#include "SealAsn1.h"
#include "seal_fixtures.h"

using namespace zeph;
using namespace fixtures;

namespace {

// One parameter of the round-trip suite. The name serves twice: it is printed in failure messages
// and it becomes the suffix of the generated test name.
struct Versions {
  SealEncoding encoding;
  const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Versions. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const Versions& v, std::ostream* os) { *os << v.name; }

class SealRoundTrip : public ::testing::TestWithParam<Versions> {};

TEST_P(SealRoundTrip, SignedSealAndSignatureDecodeAndReencodeByteForByte) {
  // Both key kinds run because their signature values differ in form: SM2 gives a DER SEQUENCE of
  // two integers, which can be turned into r||s, while RSA gives a plain block of bytes that
  // cannot.
  for (bool sm2 : {true, false}) {
    SCOPED_TRACE(sm2 ? "SM2" : "RSA");
    Signer maker = MakeSigner(sm2, "maker");
    Signer signer = MakeSigner(sm2, "signer");
    auto obj = CreateSealObject(GetParam().encoding);
    std::vector<Bytes> list{signer.cert};
    // V3 describes its certificates by digests instead of a certificate list, so the list stays
    // empty. The digests have to be in the object before MakeSeal, which encodes and signs what
    // the object holds at that moment.
    if (GetParam().encoding == SealEncoding::V3) list = {};
    if (GetParam().encoding == SealEncoding::V3)
      static_cast<SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", Bytes(32, '\x11')}});
    Bytes seal = MakeSeal(*obj, maker, list, {{"1.2.3.4", true, "ext"}});
    ASSERT_FALSE(seal.empty());

    // A fresh object makes sure that what is encoded below comes from the decoded bytes and not
    // from state left over in obj.
    auto again = CreateSealObject(GetParam().encoding);
    ASSERT_EQ(again->LoadSeal(seal), 0);
    Bytes reencoded;
    ASSERT_EQ(again->EncodeSeal(reencoded), 0);
    EXPECT_EQ(reencoded, seal);

    // The maker's signature verifies over the received bytes and over our re-encoding.
    Bytes cert, alg, signData, received, rebuilt;
    again->GetSignInfo(cert, alg, signData);
    EXPECT_EQ(alg, maker.alg);
    // One call returns the signed bytes as they arrived, the other builds them again from the
    // decoded fields. They are equal here because our own encoder wrote the input; the test with
    // the 0xFF boolean further down shows a seal where they differ.
    ASSERT_EQ(again->GetLoadedSealSignedBytes(received), 0);
    ASSERT_EQ(again->GetSealSignedBytes(rebuilt), 0);
    EXPECT_EQ(received, rebuilt);
    EXPECT_TRUE(Verify(maker.key.get(), received, signData));

    // A signature around it, read back and written again. V3 holds signature values only in
    // the raw SM2 form, so an RSA value is refused.
    if (GetParam().encoding == SealEncoding::V3 && !sm2) {
      // The refusal is the last thing to test for this pair: without a stored value there is no V3
      // signature to encode and read back.
      EXPECT_EQ(again->SetSignatureContent("", 0, "", "", "", "", Sign(signer.key.get(), "x"), ""), 2);
      continue;
    }
    // The object that loaded the seal is also the one that builds the signature, so the signature
    // carries the seal inside it. GetSignatureContent must hand back those same seal bytes.
    Bytes sigDer = MakeSignature(*again, signer, Bytes(32, '\x5a'));
    ASSERT_FALSE(sigDer.empty());
    auto reader = CreateSealObject(GetParam().encoding);
    ASSERT_EQ(reader->LoadSignature(sigDer), 0);
    Bytes sigAgain, tbsReceived, tbsRebuilt;
    ASSERT_EQ(reader->EncodeSignature(sigAgain), 0);
    EXPECT_EQ(sigAgain, sigDer);
    // The same pair as for the seal: the to-be-signed bytes as received against the ones rebuilt
    // from fields. The signer's signature covers the received ones.
    ASSERT_EQ(reader->GetLoadedToSignBytes(tbsReceived), 0);
    ASSERT_EQ(reader->EncodeToSign(tbsRebuilt), 0);
    EXPECT_EQ(tbsReceived, tbsRebuilt);

    Bytes s, hash, prop, scert, salg, value, ts;
    TimeValue when = 0;
    ASSERT_EQ(reader->GetSignatureContent(s, when, hash, prop, scert, salg, value, ts), 0);
    EXPECT_EQ(s, seal);
    // No time was passed to MakeSignature above, so this is the default signing time of the
    // fixture.
    EXPECT_EQ(when, 1700000000);
    EXPECT_EQ(hash, Bytes(32, '\x5a'));
    EXPECT_EQ(scert, signer.cert);
    EXPECT_EQ(salg, signer.alg);
    if (GetParam().encoding == SealEncoding::V3 && sm2) {
      // V3 keeps the signature value raw (r||s); an RSA value cannot be converted.
      ASSERT_EQ(value.size(), 64u);
    } else if (GetParam().encoding != SealEncoding::V3) {
      // V1, V1_old and V4 return the value in the form in which Sign made it, so it can be
      // verified directly. The V3 value is r||s, of which only the size is checked.
      EXPECT_TRUE(Verify(signer.key.get(), tbsReceived, value));
    }
    // openssl reads everything we wrote as well-formed DER.
    for (const Bytes* der : {&seal, &sigDer}) {
      // Both conditions are tested, the exit code in the captured text and the absence of an error
      // message, and the whole dump is printed on failure.
      std::string parsed = Asn1Parse(*der);
      EXPECT_NE(parsed.find("rc=0"), std::string::npos) << parsed;
      EXPECT_EQ(parsed.find("Error"), std::string::npos) << parsed;
    }
  }
}

// The lambda turns the parameter into the last part of the test name, such as V1_old. GoogleTest
// wants these suffixes unique and made of letters, digits and underscores, so a new entry must
// keep to that.
INSTANTIATE_TEST_SUITE_P(AllEncodings, SealRoundTrip,
                         ::testing::Values(Versions{SealEncoding::V1, "V1"}, Versions{SealEncoding::V1_old, "V1_old"},
                                           Versions{SealEncoding::V3, "V3"}, Versions{SealEncoding::V4, "V4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The layout openssl sees: tags and the order of fields of each encoding.
TEST(SealLayout, OpensslSeesTheFieldsOfEachEncoding) {
  Signer maker = MakeSigner(true, "maker");
  // The expected texts must occur in the asn1parse dump and the absent ones must not. They are
  // matched as plain substrings, so the column padding between the type name and the colon has to
  // be exact. Each seal below gets one extension, yet V1 must show no [0] tag: it writes the
  // extension list untagged, while V1_old wraps it in [0].
  struct Case {
    SealEncoding e;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } cases[] = {
      {SealEncoding::V1, {"IA5STRING         :ES", "UTF8STRING", "UTCTIME           :210101000000Z", "BIT STRING"},
       {"cont [ 0 ]", "GENERALIZEDTIME"}},
      {SealEncoding::V1_old, {"cont [ 0 ]", "UTCTIME"}, {"GENERALIZEDTIME"}},
      {SealEncoding::V3, {"GENERALIZEDTIME   :20210101000000Z", "OBJECT            :sm3"},
       {"UTCTIME", "cont [ 0 ]"}},
      {SealEncoding::V4, {"GENERALIZEDTIME   :20310101000000Z", "INTEGER           :01", "INTEGER           :04"},
       {"UTCTIME"}},
  };
  for (auto& c : cases) {
    auto obj = CreateSealObject(c.e);
    std::vector<Bytes> list{maker.cert};
    // A one-character digest is enough for looking at the layout, since encoding does not insist
    // on a digest length. The dump shows the algorithm as sm3 because openssl knows this OID by
    // name.
    if (c.e == SealEncoding::V3) static_cast<SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", "d"}});
    Bytes seal = MakeSeal(*obj, maker, c.e == SealEncoding::V3 ? std::vector<Bytes>{} : list,
                          {{"1.2.3.4", false, "v"}});
    ASSERT_FALSE(seal.empty());
    std::string parsed = Asn1Parse(seal);
    for (auto& e : c.expected) EXPECT_NE(parsed.find(e), std::string::npos) << e << "\n" << parsed;
    for (auto& a : c.absent) EXPECT_EQ(parsed.find(a), std::string::npos) << a << "\n" << parsed;
  }
}

// Tells each encoding what a decoder of another encoding makes of it.
TEST(SealDecoders, EachDecoderTakesOnlyItsOwnEncoding) {
  Signer maker = MakeSigner(true, "maker");
  std::vector<std::pair<SealEncoding, Bytes>> seals;
  for (SealEncoding e : {SealEncoding::V1, SealEncoding::V1_old, SealEncoding::V3, SealEncoding::V4}) {
    auto obj = CreateSealObject(e);
    // V3 is given no digests here, and its own decoder must still accept the result.
    seals.emplace_back(e, MakeSeal(*obj, maker, e == SealEncoding::V3 ? std::vector<Bytes>{} : std::vector{maker.cert}));
  }
  // Four seals times four decoders give 16 pairs: the 4 matching ones load with 0 and the other 12
  // must answer 6. A new decoder is made for each pair, so one result cannot influence the next.
  for (auto& [made, der] : seals)
    for (SealEncoding reader : {SealEncoding::V1, SealEncoding::V1_old, SealEncoding::V3, SealEncoding::V4}) {
      int r = CreateSealObject(reader)->LoadSeal(der);
      if (reader == made)
        EXPECT_EQ(r, 0);
      else
        EXPECT_EQ(r, 6) << static_cast<int>(made) << " read as " << static_cast<int>(reader);
    }
}

TEST(SealFields, OptionalListsAndExtensions) {
  Signer maker = MakeSigner(true, "maker");
  // V1: an empty extension list is written present (30 00); V1_old, V3, V4 leave it out.
  {
    SESealImpl_V1 v1;
    Bytes seal = MakeSeal(v1, maker, {});
    Bytes info;
    ASSERT_EQ(v1.EncodeSealInfo(info), 0);
    // The extension list is the last field of the V1 seal information, so an empty one shows up as
    // the final two bytes: tag 30, length 00. The explicit length of 2 is needed because the
    // literal contains a zero byte.
    EXPECT_EQ(info.substr(info.size() - 2), Bytes("\x30\x00", 2));
    EXPECT_EQ(SESealImpl_V1_old().LoadSeal(seal), 6);
  }
  for (SealEncoding e : {SealEncoding::V1_old, SealEncoding::V3, SealEncoding::V4}) {
    auto obj = CreateSealObject(e);
    if (e == SealEncoding::V3) static_cast<SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", "d"}});
    Bytes seal = MakeSeal(*obj, maker, e == SealEncoding::V3 ? std::vector<Bytes>{} : std::vector{maker.cert});
    auto reader = CreateSealObject(e);
    ASSERT_EQ(reader->LoadSeal(seal), 0);
    // The vector starts with a dummy entry to prove that GetExtDatas replaces the caller's
    // contents. With an empty vector the check would also pass if the call did nothing.
    std::vector<ExtDataEntry> ext{{"9.9", false, ""}};
    reader->GetExtDatas(ext);
    EXPECT_TRUE(ext.empty());
    EXPECT_EQ(Asn1Parse(seal).find("cont [ 0 ]"), std::string::npos);
  }
  // V1_old with two extensions: both come back under [0], in order.
  {
    SESealImpl_V1_old old;
    // The two entries differ in the critical flag, and the second value ends in a zero byte, which
    // would be lost if the value were handled as a C string.
    std::vector<ExtDataEntry> two{{"1.2.3", true, "a"}, {"1.2.4", false, Bytes("b\0", 2)}};
    Bytes seal = MakeSeal(old, maker, {maker.cert}, two);
    SESealImpl_V1_old reader;
    ASSERT_EQ(reader.LoadSeal(seal), 0);
    std::vector<ExtDataEntry> got;
    reader.GetExtDatas(got);
    EXPECT_EQ(got, two);
    EXPECT_NE(Asn1Parse(seal).find("cont [ 0 ]"), std::string::npos);
  }
}

// By default OpenSSL trims trailing zero bits when it encodes a BIT STRING. For a signature that
// is wrong: one that happens to end in zero bytes would come back shorter. The encoder therefore
// has to fix the number of unused bits itself.
TEST(SealFields, BitStringsKeepTrailingZeroBytes) {
  Signer maker = MakeSigner(false, "maker");
  SESealImpl_V4 v4;
  // The returned seal is not needed. The call only fills v4 with a complete set of fields, so that
  // EncodeSeal succeeds after the signature is replaced.
  MakeSeal(v4, maker, {maker.cert});
  Bytes value("\x01\x02\x00\x00", 4);
  v4.SetSignInfo("", "", value);
  Bytes der;
  ASSERT_EQ(v4.EncodeSeal(der), 0);
  // Tag 03, length 05, zero unused bits, then the four value bytes. With trimming it would be 03
  // 03 01 01 02: two value bytes, with one unused bit in the last.
  EXPECT_NE(der.find(Bytes("\x03\x05\x00\x01\x02\x00\x00", 7)), Bytes::npos);
  SESealImpl_V4 reader;
  ASSERT_EQ(reader.LoadSeal(der), 0);
  Bytes c, a, got;
  reader.GetSignInfo(c, a, got);
  EXPECT_EQ(got, value);
}

// Another producer writes BOOLEAN TRUE as 0xFF. We read it as true and write 0x01, so the
// maker's signature must be checked over the bytes as received, not over our re-encoding.
TEST(SealFields, SignatureIsCheckedOverReceivedBytesNotReencoding) {
  Signer maker = MakeSigner(true, "maker");
  SESealImpl_V4 v4;
  Bytes ours = MakeSeal(v4, maker, {maker.cert}, {{"1.2.3.4", true, "x"}});
  Bytes info;
  ASSERT_EQ(v4.EncodeSealInfo(info), 0);
  // The bytes are 01 01 01 (BOOLEAN, length 1, value 1) followed by 04 01 and the letter x (OCTET
  // STRING of one byte). Offset 2 from the match is therefore the content of the boolean.
  Bytes pattern("\x01\x01\x01\x04\x01x", 6);  // critical TRUE, then the value
  size_t at = info.find(pattern);
  ASSERT_NE(at, Bytes::npos);
  Bytes theirs = info;
  // One byte is exchanged for another, so the enclosing DER lengths stay correct and nothing else
  // has to be adjusted.
  theirs[at + 2] = '\xff';
  // The signature is made after the change, so it belongs to the bytes with 0xFF.
  Bytes sig = Sign(maker.key.get(), theirs);
  // Their seal: their seal information, then certificate, algorithm and the signature.
  auto children = DerChildren(ours);
  // The four children are the seal information, certificate, algorithm and signature. The middle
  // two are reused as they are, the first is replaced by theirs and the last is built by hand.
  ASSERT_TRUE(children && children->size() == 4);
  Bytes body = theirs + Bytes((*children)[1]) + Bytes((*children)[2]);
  // A BIT STRING by hand: tag, length, a zero for no unused bits, then the signature. The length
  // counts that extra byte, so a signature of 71 bytes gives 72. One length byte is enough because
  // a DER SM2 signature stays well below 127 bytes.
  Bytes bits = Bytes(1, '\x03') + Bytes(1, static_cast<char>(sig.size() + 1)) + Bytes(1, '\0') + sig;
  body += bits;
  // The outer SEQUENCE uses the long length form: 82 announces two length bytes, high byte first.
  // A body of 564 bytes would give 30 82 02 34. This form fits bodies from 256 to 65535 bytes, and
  // the certificate alone takes the body past the lower bound.
  Bytes seal = Bytes(1, '\x30') + Bytes(1, static_cast<char>(0x82)) + Bytes(1, static_cast<char>(body.size() >> 8)) +
               Bytes(1, static_cast<char>(body.size() & 0xff)) + body;

  SESealImpl_V4 reader;
  ASSERT_EQ(reader.LoadSeal(seal), 0);
  std::vector<ExtDataEntry> ext;
  reader.GetExtDatas(ext);
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_TRUE(ext[0].critical);
  Bytes received, rebuilt, c, a, value;
  reader.GetSignInfo(c, a, value);
  ASSERT_EQ(reader.GetLoadedSealSignedBytes(received), 0);
  ASSERT_EQ(reader.GetSealSignedBytes(rebuilt), 0);
  EXPECT_EQ(received, theirs);
  // The rebuilt bytes hold 0x01 where the received ones hold 0xFF. That single byte is enough to
  // make the maker's signature fail over them, which is why verification has to use
  // GetLoadedSealSignedBytes.
  EXPECT_NE(rebuilt, theirs);
  EXPECT_TRUE(Verify(maker.key.get(), received, value));
  EXPECT_FALSE(Verify(maker.key.get(), rebuilt, value));
  Bytes written;
  ASSERT_EQ(reader.EncodeSeal(written), 0);
  // EncodeSeal writes from the decoded fields, so the boolean comes out as 0x01 although it was
  // read as 0xFF.
  EXPECT_NE(written.find(Bytes("\x01\x01\x01", 3)), Bytes::npos);
}

TEST(SealFields, V1PropertyTimesAndSignatureTime) {
  Signer maker = MakeSigner(true, "maker");
  SESealImpl_V1 v1;
  MakeSeal(v1, maker, {});
  const TimeValue y2050 = 2524608000;  // 2050-01-01 00:00:00 UTC
  // Only the end time is changed. A zero argument leaves its field alone in V1, which the create
  // time and list type read back below confirm.
  v1.SetProperty(0, "", 0, {}, 0, 0, y2050);
  Bytes seal;
  ASSERT_EQ(v1.EncodeSeal(seal), 0);
  std::string parsed = Asn1Parse(seal);
  // From 2050 on a two-digit year would be read as 19xx, so the text gets a four-digit year while
  // the tag stays UTCTIME.
  EXPECT_NE(parsed.find("UTCTIME           :20500101000000Z"), std::string::npos) << parsed;
  SESealImpl_V1 reader;
  ASSERT_EQ(reader.LoadSeal(seal), 0);
  int type, lt;
  Bytes name;
  std::vector<Bytes> list;
  TimeValue c, s, e;
  reader.GetProperty(type, name, lt, list, c, s, e);
  EXPECT_EQ(e, y2050);
  EXPECT_EQ(c, kCreate);
  EXPECT_EQ(lt, 1);
  EXPECT_EQ(name, "测试专用章");

  // The V3 signing time is the 15 characters of the UTC fields.
  SESealImpl_V3 v3;
  v3.SetDigests({{"1.2.156.10197.1.401", "d"}});
  MakeSeal(v3, maker, {});
  v3.SetSignatureContent("", 1614834367, "h", "p", maker.cert, maker.alg, "", "");  // 2021-03-04 05:06:07
  Bytes tbs;
  ASSERT_EQ(v3.EncodeToSign(tbs), 0);
  // Tag 04 and length 0f (15), then the time text. The literal is split in two because the hex
  // escape would otherwise swallow the digits of the year.
  EXPECT_NE(tbs.find("\x04\x0f" "20210304050607Z"), Bytes::npos);
}

TEST(SealFields, LoadStopsAtAnUnreadablePropertyTime) {
  Signer maker = MakeSigner(true, "maker");
  SESealImpl_V1 v1;
  MakeSeal(v1, maker, {});
  // A start date is chosen whose text is easy to find in the encoded seal; the other times keep
  // their values.
  v1.SetProperty(0, "", 0, {}, 0, 1262304000, 0);  // validStart 2010-01-01
  Bytes seal;
  ASSERT_EQ(v1.EncodeSeal(seal), 0);
  size_t at = seal.find("100101000000Z");
  ASSERT_NE(at, Bytes::npos);
  // The replacement also has 13 characters, so the DER structure stays valid and the load fails on
  // the meaning of the time, not on its encoding.
  seal.replace(at, 13, "101301000000Z");  // month 13
  SESealImpl_V1 reader;
  EXPECT_EQ(reader.LoadSeal(seal), 2);
  int type, lt;
  Bytes name, c0, a0, sig;
  std::vector<Bytes> list;
  TimeValue c, s, e;
  reader.GetProperty(type, name, lt, list, c, s, e);
  // The fields are stored in order and a failed load does not undo them: the create time before
  // the bad one is already in the object, while the start and end times are still 0 and the
  // signature information is still empty. A caller must go by the return code, not by whether
  // fields are filled.
  EXPECT_EQ(c, kCreate);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
  reader.GetSignInfo(c0, a0, sig);
  EXPECT_TRUE(c0.empty());
  Bytes loaded;
  // The received bytes count as loaded only after a complete load, so after the failure there is
  // nothing to verify a signature over.
  EXPECT_EQ(reader.GetLoadedSealSignedBytes(loaded), SEAL_NOT_LOADED);
}

TEST(SealFields, V4CertificateListKinds) {
  Signer maker = MakeSigner(false, "maker");
  // Two certificates in the certs alternative, in order.
  {
    SESealImpl_V4 v4;
    // The same key under another name gives a second, different certificate, so that a swapped
    // order would be noticed.
    Bytes other = MakeCert(maker.key.get(), "other");
    Bytes seal = MakeSeal(v4, maker, {maker.cert, other});
    SESealImpl_V4 reader;
    ASSERT_EQ(reader.LoadSeal(seal), 0);
    int type, lt;
    Bytes name;
    std::vector<Bytes> list;
    TimeValue c, s, e;
    reader.GetProperty(type, name, lt, list, c, s, e);
    EXPECT_EQ(lt, 1);
    EXPECT_EQ(list, (std::vector<Bytes>{maker.cert, other}));
  }
  // A digest list: both fields of each entry survive so the maker's signature verifies again.
  {
    SESealImpl_V4 v4;
    // The digests are set before MakeSeal, and the last argument 2 there selects the digest list
    // instead of the certificates.
    v4.SetDigests({{"SM3", Bytes(32, '\x01')}, {"SHA256", Bytes(32, '\x02')}});
    Bytes seal = MakeSeal(v4, maker, {}, {}, 2);
    ASSERT_FALSE(seal.empty());
    SESealImpl_V4 reader;
    ASSERT_EQ(reader.LoadSeal(seal), 0);
    EXPECT_EQ(reader.Digests(), v4.Digests());
    int type, lt;
    Bytes name, rebuilt, again;
    std::vector<Bytes> list;
    TimeValue c, s, e;
    reader.GetProperty(type, name, lt, list, c, s, e);
    EXPECT_EQ(lt, 2);
    // GetProperty returns just the digest values in the list. The algorithm names are available
    // through Digests(), which is why both are compared.
    EXPECT_EQ(list, (std::vector<Bytes>{Bytes(32, '\x01'), Bytes(32, '\x02')}));
    ASSERT_EQ(reader.EncodeSeal(again), 0);
    EXPECT_EQ(again, seal);
    // V4 writes the digest algorithm as a printable text, where V3 uses an object identifier.
    EXPECT_NE(Asn1Parse(seal).find("PRINTABLESTRING   :SHA256"), std::string::npos);
  }
  // An empty certs list is written as an empty SEQUENCE.
  {
    SESealImpl_V4 v4;
    Bytes seal = MakeSeal(v4, maker, {});
    Bytes info;
    v4.EncodeSealInfo(info);
    // 02 01 01 is the list type 1 as an INTEGER and 30 00 the empty SEQUENCE after it. The block
    // below searches for the same five bytes to find the list type.
    EXPECT_NE(info.find(Bytes("\x02\x01\x01\x30\x00", 5)), Bytes::npos);
  }
  // certListType 3 on the wire: LoadSeal answers 8; SetProperty with 0 takes type and name first.
  {
    SESealImpl_V4 v4;
    Bytes seal = MakeSeal(v4, maker, {});
    size_t at = seal.find(Bytes("\x02\x01\x01\x30\x00", 5));
    ASSERT_NE(at, Bytes::npos);
    // Offset 2 is the value byte of the INTEGER, so the type becomes 3 without changing a length.
    seal[at + 2] = 3;
    EXPECT_EQ(SESealImpl_V4().LoadSeal(seal), 8);
    // Unlike in V1, a list type of 0 does not mean "keep" here. The call answers 8, but type and
    // name are already changed by then, as the values read back show.
    EXPECT_EQ(v4.SetProperty(7, "new", 0, {}, 0, 0, 0), 8);
    int type, lt;
    Bytes name, info;
    std::vector<Bytes> list;
    TimeValue c, s, e;
    v4.GetProperty(type, name, lt, list, c, s, e);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(name, "new");
    SESealImpl_V4 fresh;
    // An object that was never given properties cannot be encoded: the call answers 4 and leaves
    // the output empty.
    EXPECT_EQ(fresh.EncodeSealInfo(info), 4);
    EXPECT_TRUE(info.empty());
  }
}

TEST(SealSignatures, ToBeSignedVersionsAndTimeStamps) {
  Signer maker = MakeSigner(true, "maker");
  // V1 accepts 1 and 2 only; V3 only 3; V4 does not look.
  struct Case {
    SealEncoding e;
    int version;
    int expected;
  } cases[] = {{SealEncoding::V1, 1, 0},     {SealEncoding::V1, 3, 9}, {SealEncoding::V1_old, 2, 0},
               {SealEncoding::V3, 4, 9},     {SealEncoding::V3, 3, 0}, {SealEncoding::V4, 9, 0}};
  for (auto& c : cases) {
    auto obj = CreateSealObject(c.e);
    if (c.e == SealEncoding::V3) static_cast<SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", "d"}});
    Bytes seal = MakeSeal(*obj, maker, {});
    ASSERT_FALSE(seal.empty());
    // The to-be-signed version follows the seal's header version; patch the header instead.
    obj->SetSignatureContent("", 1700000000, "h", "p", maker.cert, maker.alg, "", "");
    Bytes tbs;
    // The order matters: the content is set first, then the to-be-signed bytes are encoded, and
    // these are signed. The second SetSignatureContent adds the signature value to the content
    // already there.
    ASSERT_EQ(obj->EncodeToSign(tbs), 0);
    Bytes sig;
    ASSERT_EQ(obj->SetSignatureContent("", 0, "", "", "", "", Sign(maker.key.get(), tbs), ""), 0);
    ASSERT_EQ(obj->EncodeSignature(sig), 0);
    // The to-be-signed version is the first INTEGER of the to-be-signed structure.
    auto outer = DerChildren(sig);
    ASSERT_TRUE(outer);
    // The version is found by position: the start of the to-be-signed child within the signature,
    // plus its header, is the first INTEGER. Its bytes are 02 01 and the version, so the value
    // sits at offset 2.
    size_t tbsAt = sig.find(Bytes((*outer)[0]));
    auto tbsHead = ReadDerElement((*outer)[0]);
    size_t verAt = tbsAt + tbsHead->headerLength;
    ASSERT_EQ(sig[verAt], '\x02');
    // The patch alters a signed byte, yet V4 with version 9 still loads with 0: LoadSignature
    // reads the structure and does not verify the signature value. Verifying is a separate step
    // for the caller.
    sig[verAt + 2] = static_cast<char>(c.version);
    auto reader = CreateSealObject(c.e);
    EXPECT_EQ(reader->LoadSignature(sig), c.expected) << static_cast<int>(c.e) << " v" << c.version;
  }
  // V4: a time-stamp token and a to-be-signed extension go out and come back.
  SESealImpl_V4 v4;
  MakeSeal(v4, maker, {maker.cert});
  // This list belongs to the signed bytes, so it has to be set before MakeSignature.
  v4.SetToSignExtDatas({{"1.2.9", false, "tbs-ext"}});
  // The zero bytes at the end check that the token is handled as binary data with a length.
  Bytes token("TOKEN\0\0", 7);
  Bytes sig = MakeSignature(v4, maker, "hash", 1700000000, token);
  SESealImpl_V4 reader;
  ASSERT_EQ(reader.LoadSignature(sig), 0);
  Bytes s, h, p, c, a, v, ts = "unchanged";
  TimeValue t;
  ASSERT_EQ(reader.GetSignatureContent(s, t, h, p, c, a, v, ts), 0);
  EXPECT_EQ(ts, token);
  EXPECT_EQ(reader.ToSignExtDatas(), (std::vector<ExtDataEntry>{{"1.2.9", false, "tbs-ext"}}));
  std::vector<ExtDataEntry> sealExt;
  reader.GetExtDatas(sealExt);
  // The seal's extensions and the to-be-signed extensions are separate lists; setting the second
  // must not fill the first.
  EXPECT_TRUE(sealExt.empty());
  // V1 leaves the caller's time-stamp output alone.
  SESealImpl_V1 v1;
  MakeSeal(v1, maker, {});
  ts = "unchanged";
  ASSERT_EQ(v1.GetSignatureContent(s, t, h, p, c, a, v, ts), 0);
  EXPECT_EQ(ts, "unchanged");
}

TEST(SealSignatures, RawSm2SignatureValues) {
  Signer maker = MakeSigner(true, "maker");
  // A seal whose maker signature is raw (64 bytes) makes the V1 object keep signature values raw.
  SESealImpl_V1 v1;
  // The last argument asks the fixture for a raw maker signature. The reader learns from the
  // loaded seal which form to use and remembers it for the values set later.
  Bytes seal = MakeSeal(v1, maker, {}, {}, 1, true);
  SESealImpl_V1 reader;
  ASSERT_EQ(reader.LoadSeal(seal), 0);
  EXPECT_TRUE(reader.IsRawSignature());
  Bytes der = Sign(maker.key.get(), "anything");
  // A DER value of about 70 bytes goes in and 64 bytes come out, 32 each for r and s. What was
  // signed does not matter, as nothing is verified here.
  ASSERT_EQ(reader.SetSignatureContent("", 0, "", "", "", "", der, ""), 0);
  Bytes s, h, p, c, a, v, ts;
  TimeValue t;
  reader.GetSignatureContent(s, t, h, p, c, a, v, ts);
  EXPECT_EQ(v.size(), 64u);
  // 256 bytes of 01 have the size of a 2048-bit RSA signature and do not begin with the SEQUENCE
  // tag 30. The result 2 is the one DerToRawSm2 gives for input that is not a sequence.
  EXPECT_EQ(reader.SetSignatureContent("", 0, "", "", "", "", Bytes(256, '\x01'), ""), 2);
  // V3: an RSA value (not a SEQUENCE) is refused and nothing is stored.
  SESealImpl_V3 v3;
  v3.SetDigests({{"1.2.156.10197.1.401", "d"}});
  MakeSeal(v3, maker, {});
  EXPECT_EQ(v3.SetSignatureContent("", 0, "", "", "", "", Bytes(256, '\x01'), ""), 2);
  ASSERT_EQ(v3.GetSignatureContent(s, t, h, p, c, a, v, ts), 0);
  // The refused value must not leave anything behind, and the object stays usable: the DER value
  // set next is accepted.
  EXPECT_TRUE(v.empty());
  ASSERT_EQ(v3.SetSignatureContent("", 0, "", "", "", "", der, ""), 0);
  ASSERT_EQ(v3.GetSignatureContent(s, t, h, p, c, a, v, ts), 0);
  EXPECT_EQ(v.size(), 64u);
}

TEST(SealPrecheck, StructuralCheckOfEncodedSeals) {
  Signer maker = MakeSigner(true, "maker");
  SESealImpl_V1 v1;
  Bytes seal1 = MakeSeal(v1, maker, {});
  SESealImpl_V4 v4;
  Bytes seal4 = MakeSeal(v4, maker, {});
  EXPECT_EQ(v1.PrecheckEncoding(seal1), 0);
  EXPECT_EQ(v4.PrecheckEncoding(seal4), 0);
  EXPECT_EQ(v1.PrecheckEncoding(seal4), -1);
  EXPECT_EQ(v1.PrecheckEncoding("garbage"), -1);
  // V1_old and V3 answer 0 even for this input, so their result says nothing about the structure.
  // Only LoadSeal tells whether such a seal can be read.
  EXPECT_EQ(SESealImpl_V1_old().PrecheckEncoding("garbage"), 0);
  EXPECT_EQ(SESealImpl_V3().PrecheckEncoding("garbage"), 0);
  Bytes v3header = seal1;
  // The header begins with an IA5String of length 2 holding ES, then the INTEGER 2. From the
  // match, offset 0 is the string tag, 2 the letter E and 6 the version. Each edit below keeps the
  // lengths, so the seal still parses and one particular check fails: -5 for the version, -3 for
  // the text, -2 for the string type.
  size_t at = v3header.find(Bytes("\x16\x02" "ES\x02\x01\x02", 7));
  ASSERT_NE(at, Bytes::npos);
  v3header[at + 6] = 3;
  EXPECT_EQ(v1.PrecheckEncoding(v3header), -5);
  Bytes notEs = seal1;
  notEs[at + 2] = 'X';
  EXPECT_EQ(v1.PrecheckEncoding(notEs), -3);
  Bytes notIa5 = seal1;
  // 0c is the tag of UTF8String, so the text is still ES but its type is wrong.
  notIa5[at] = 0x0c;
  EXPECT_EQ(v1.PrecheckEncoding(notIa5), -2);
}

TEST(SealObjects, EmptyHeaderIdStaysEsAndCodesOfTheFixedOperations) {
  Signer maker = MakeSigner(true, "maker");
  SESealImpl_V1 v1;
  Bytes seal = MakeSeal(v1, maker, {});
  // Another producer's seal with an empty header ID.
  const auto* p = reinterpret_cast<const unsigned char*>(seal.data());
  auto* rec = reinterpret_cast<SESeal_V1*>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(seal.size()), ASN1_ITEM_rptr(SESeal_V1)));
  ASSERT_NE(rec, nullptr);
  // The change is made in the decoded record and not in the bytes, because a shorter ID alters the
  // lengths of the enclosing structures; encoding again recomputes them.
  ASN1_STRING_set(rec->esealInfo->header->ID, "", 0);
  // With a null output pointer i2d allocates the buffer itself. The caller owns it, so the bytes
  // are copied into noId before it is freed.
  unsigned char* out = nullptr;
  int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(rec), &out, ASN1_ITEM_rptr(SESeal_V1));
  ASSERT_GT(len, 0);
  Bytes noId(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(rec), ASN1_ITEM_rptr(SESeal_V1));
  SESealImpl_V1 reader;
  ASSERT_EQ(reader.LoadSeal(noId), 0);
  Bytes info;
  ASSERT_EQ(reader.EncodeSealInfo(info), 0);
  // An empty ID in the input does not overwrite the default, so the object writes ES again.
  EXPECT_NE(info.find(Bytes("\x16\x02" "ES", 4)), Bytes::npos);

  EXPECT_EQ(reader.ReservedA(5), 1);
  EXPECT_EQ(reader.ClearList({}), 1);
  int version = 0;
  reader.GetVersion(version);
  EXPECT_EQ(version, 2);
  // These objects have loaded nothing, so the version comes from their construction.
  SESealImpl_V1_old().GetVersion(version);
  EXPECT_EQ(version, 2);
  SESealImpl_V4().GetVersion(version);
  EXPECT_EQ(version, 4);
  SESealImpl_V3().GetVersion(version);
  EXPECT_EQ(version, 3);
}

}  // namespace
