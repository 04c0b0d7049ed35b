// Seals and signatures written byte by byte with a tiny TLV writer, independent of the
// OpenSSL templates: the objects must read them and write the same bytes back (or, where a
// producer's encoding is not ours, what our encoding rules say).
#include <gtest/gtest.h>

#include "seal_fixtures.h"

using namespace zeph;
using namespace fixtures;

namespace {

// Assembles seals and signatures from small helpers that put a tag and a length in front of their
// content, and feeds them to the seal objects. Values are built from the inside out, because a
// length can be written only once its content exists. The tests keep the inner pieces, such as the
// seal information or the part to be signed, and compare them with what the objects report as
// signed bytes, besides comparing the whole encoding. The last test covers refusals and checks
// that failed calls leave their output unchanged.
Bytes Tlv(unsigned char tag, const Bytes& content) {
  Bytes out(1, static_cast<char>(tag));
  size_t n = content.size();
  // DER demands the shortest length form: 64 bytes give 40, 200 give 81 C8 and 300 give 82 01 2C.
  // Two length bytes are the most written here, so content must stay below 65536 bytes.
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else if (n < 0x100) {
    out += "\x81";
    out.push_back(static_cast<char>(n));
  } else {
    out += "\x82";
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  }
  return out + content;
}
Bytes Seq(std::initializer_list<Bytes> parts) {
  Bytes c;
  for (const auto& p : parts) c += p;
  return Tlv(0x30, c);
}
// There is one content byte, so v must lie between 0 and 127; 128 would be read back as -128.
Bytes Int(int v) { return Tlv(0x02, Bytes(1, static_cast<char>(v))); }
Bytes Ia5(const Bytes& s) { return Tlv(0x16, s); }
Bytes Utf8(const Bytes& s) { return Tlv(0x0c, s); }
Bytes Oct(const Bytes& s) { return Tlv(0x04, s); }
Bytes Prn(const Bytes& s) { return Tlv(0x13, s); }
// The leading zero is the count of unused bits in the last byte; whole bytes leave none unused.
Bytes Bits(const Bytes& s) { return Tlv(0x03, Bytes(1, '\0') + s); }
Bytes Gt(const Bytes& s) { return Tlv(0x18, s); }
Bytes Utc(const Bytes& s) { return Tlv(0x17, s); }
Bytes Bool(unsigned char b) { return Tlv(0x01, Bytes(1, static_cast<char>(b))); }
const Bytes kSm3WithSm2Oid = Hex("06082A811CCF55018375");  // 1.2.156.10197.1.501
const Bytes kSm3Oid = Hex("06082A811CCF55018311");         // 1.2.156.10197.1.401
const Bytes kExtOid = Hex("06032A0304");                   // 1.2.3.4

Bytes Header(int version) { return Seq({Ia5("ES"), Int(version), Ia5("vid")}); }
Bytes Picture() { return Seq({Ia5("gif"), Oct("GIF89a"), Int(40), Int(40)}); }

TEST(HandmadeDer, V4SealWithDigestListRoundTrips) {
  // The 2 before the list marks it as digests; with 1 it would hold certificates.
  Bytes property = Seq({Int(1), Utf8("seal"), Int(2),
                        Seq({Seq({Prn("SM3"), Oct(Bytes(32, '\x01'))}), Seq({Prn("SHA1"), Oct(Bytes(20, '\x02'))})}),
                        Gt("20240101000000Z"), Gt("20240101000000Z"), Gt("20340101000000Z")});
  Bytes info = Seq({Header(4), Ia5("code-1"), property, Picture()});
  Bytes seal = Seq({info, Oct("maker-cert"), kSm3WithSm2Oid, Bits(Bytes(64, '\x33'))});

  SESealImpl_V4 v4;
  ASSERT_EQ(v4.LoadSeal(seal), 0);
  EXPECT_EQ(v4.Digests(), (std::vector<CertDigestEntry>{{"SM3", Bytes(32, '\x01')}, {"SHA1", Bytes(20, '\x02')}}));
  Bytes again, signedBytes, loaded;
  ASSERT_EQ(v4.EncodeSeal(again), 0);
  EXPECT_EQ(again, seal);
  // In V4 the maker signs the seal information alone, without certificate or algorithm. The first
  // getter encodes it from the fields and the second answers for the received bytes; they agree
  // because this input already follows our encoding.
  ASSERT_EQ(v4.GetSealSignedBytes(signedBytes), 0);
  EXPECT_EQ(signedBytes, info);
  ASSERT_EQ(v4.GetLoadedSealSignedBytes(loaded), 0);
  EXPECT_EQ(loaded, info);
  EXPECT_EQ(v4.PrecheckEncoding(seal), 0);
  EXPECT_NE(Asn1Parse(seal).find("rc=0"), std::string::npos);
}

TEST(HandmadeDer, V1OldSealWithOtherProducersBooleanIsRewrittenWithOurs) {
  Bytes ext = Tlv(0xA0, Seq({Seq({kExtOid, Bool(0xFF), Oct("x")})}));
  Bytes property = Seq({Int(2), Utf8("seal"), Seq({Oct("cert-a")}), Utc("240101000000Z"), Utc("240101000000Z"),
                        Utc("340101000000Z")});
  Bytes info = Seq({Header(2), Ia5("code-2"), property, Picture(), ext});
  Bytes signInfo = Seq({Oct("maker"), kSm3WithSm2Oid, Bits(Bytes(64, '\x44'))});
  Bytes seal = Seq({info, signInfo});

  // The extension list sits under a [0] tag here, where the V1 seals below have a plain SEQUENCE,
  // so V1 refuses it. The header says 2 in both layouts and cannot tell them apart.
  EXPECT_EQ(SESealImpl_V1().LoadSeal(seal), 6);
  SESealImpl_V1_old old;
  ASSERT_EQ(old.LoadSeal(seal), 0);
  EXPECT_TRUE(old.IsRawSignature());
  Bytes again, loaded;
  ASSERT_EQ(old.EncodeSeal(again), 0);
  Bytes ours = seal;
  // Only the content byte of the BOOLEAN changes: 01 01 FF becomes 01 01 01.
  ours[ours.find(Bytes("\x01\x01\xff", 3)) + 2] = '\x01';
  EXPECT_EQ(again, ours);
  // What the maker signed: the received seal information, certificate and algorithm.
  ASSERT_EQ(old.GetLoadedSealSignedBytes(loaded), 0);
  // info still holds the FF, so this result has to come from the received bytes and not from a new
  // encoding.
  EXPECT_EQ(loaded, Seq({info, Oct("maker"), kSm3WithSm2Oid}));
}

TEST(HandmadeDer, V3SignatureDropsTheVerifyResultAndKeepsTheRest) {
  Bytes property = Seq({Int(1), Utf8("seal"), Seq({Seq({Seq({kSm3Oid, Oct(Bytes(32, '\x05'))})}), Oct("list-ext")}),
                        Gt("20240101000000Z"), Gt("20240101000000Z"), Gt("20340101000000Z")});
  Bytes info = Seq({Header(3), Ia5("code-3"), property, Picture(), Oct("maker"), kSm3WithSm2Oid});
  Bytes seal = Seq({info, Bits(Bytes(64, '\x55'))});
  // A bare concatenation without its SEQUENCE header, so that the same start can be wrapped twice,
  // with and without the verify result.
  Bytes tbsCore = Int(3) + Oct(seal) + Oct("20240601123000Z") + Oct(Bytes(32, '\x66')) + Ia5("prop");
  Bytes verifyResult = Seq({Oct("ok"), Oct("ok")});
  Bytes tail = Oct("signer") + kSm3WithSm2Oid;
  Bytes tbsWith = Tlv(0x30, tbsCore + verifyResult + tail);
  Bytes tbsWithout = Tlv(0x30, tbsCore + tail);
  Bytes sig = Seq({tbsWith, Bits(Bytes(64, '\x77'))});

  SESealImpl_V3 v3;
  ASSERT_EQ(v3.LoadSignature(sig), 0);
  Bytes again, loaded, tbs;
  ASSERT_EQ(v3.EncodeSignature(again), 0);
  // The signature value is carried over although the part it covers has become shorter. Checking
  // it therefore needs the loaded bytes, not the rewritten ones.
  EXPECT_EQ(again, Seq({tbsWithout, Bits(Bytes(64, '\x77'))}));
  ASSERT_EQ(v3.EncodeToSign(tbs), 0);
  EXPECT_EQ(tbs, tbsWithout);
  ASSERT_EQ(v3.GetLoadedToSignBytes(loaded), 0);
  EXPECT_EQ(loaded, tbsWith);  // the signer signed what was sent, verifyResult included
  Bytes s, h, p, c, a, v, ts;
  TimeValue t = 0;
  ASSERT_EQ(v3.GetSignatureContent(s, t, h, p, c, a, v, ts), 0);
  EXPECT_EQ(s, seal);
  // Midnight UTC on 1 June 2024 is 1717200000, and 12:30 adds 45000 seconds.
  EXPECT_EQ(t, 1717245000);
  int type, lt;
  Bytes name;
  std::vector<Bytes> list;
  TimeValue cd, vs, ve;
  v3.GetProperty(type, name, lt, list, cd, vs, ve);
  // The V3 property has no list type field, so the 2 is supplied by the object. The list holds the
  // digest values without their algorithm identifiers.
  EXPECT_EQ(lt, 2);
  EXPECT_EQ(list, std::vector<Bytes>{Bytes(32, '\x05')});
}

TEST(HandmadeDer, V1SignatureRoundTripsAndTrailingBytesAreIgnored) {
  Bytes property = Seq({Int(2), Utf8("seal"), Seq({}), Utc("240101000000Z"), Utc("240101000000Z"),
                        Utc("340101000000Z")});
  Bytes info = Seq({Header(2), Ia5("code-4"), property, Picture(), Seq({})});
  Bytes sealDer = Seq({info, Seq({Oct("maker"), kSm3WithSm2Oid, Bits(Bytes(70, '\x12'))})});
  // V1 puts the time text and the data hash into BIT STRINGs, where V3 uses OCTET STRINGs.
  Bytes tbs = Seq({Int(1), sealDer, Bits("240601123000Z"), Bits(Bytes(32, '\x00')), Ia5("p"), Oct("signer"),
                   kSm3WithSm2Oid});
  Bytes sig = Seq({tbs, Bits(Bytes(72, '\x21'))});

  SESealImpl_V1 v1;
  // The length of the outer SEQUENCE marks the end, so the extra text must show up neither in the
  // rewritten signature nor in the signed bytes.
  ASSERT_EQ(v1.LoadSignature(sig + "trailing bytes"), 0);
  EXPECT_FALSE(v1.IsRawSignature());
  Bytes again, loaded;
  ASSERT_EQ(v1.EncodeSignature(again), 0);
  EXPECT_EQ(again, sig);
  ASSERT_EQ(v1.GetLoadedToSignBytes(loaded), 0);
  EXPECT_EQ(loaded, tbs);
  EXPECT_EQ(v1.PrecheckEncoding(sealDer), 0);
  // An all-zero data hash keeps its bytes (no trailing zeros dropped).
  Bytes s, h, p, c, a, v, ts;
  TimeValue t = 0;
  ASSERT_EQ(v1.GetSignatureContent(s, t, h, p, c, a, v, ts), 0);
  EXPECT_EQ(h, Bytes(32, '\x00'));
}

// OpenSSL refuses to write an unset OBJECT IDENTIFIER and refuses non-minimal INTEGERs on
// reading; the objects answer with their codes and leave outputs alone.
TEST(HandmadeDer, IdentifiersThatCannotBeWrittenAndNonMinimalIntegers) {
  SESealImpl_V1 fresh;
  Bytes out = "unchanged";
  EXPECT_EQ(fresh.EncodeSeal(out), SEAL_BAD_OID);  // no maker algorithm yet
  EXPECT_EQ(out, "unchanged");
  // Once the maker algorithm is set, the seal encodes even though vid, picture and property were
  // never given.
  fresh.SetSignInfo("cert", "1.2.156.10197.1.501", "sig");
  EXPECT_EQ(fresh.EncodeSeal(out), 0);
  // The algorithm is given as a name here, not in dotted form, and cannot be written as an
  // identifier. V1 has it inside the signed part, so EncodeToSign already fails.
  fresh.SetSignatureContent("", 1, "h", "p", "c", "SM3WithSM2", "", "");
  Bytes tbs = "unchanged";
  EXPECT_EQ(fresh.EncodeToSign(tbs), SEAL_BAD_OID);
  EXPECT_EQ(tbs, "unchanged");
  fresh.SetExtDatas({{"critical-ext", true, "v"}});
  EXPECT_EQ(fresh.EncodeSealInfo(out), SEAL_BAD_OID);
  SESealImpl_V4 v4;
  v4.SetSignInfo("cert", "1.2.156.10197.1.501", "sig");
  v4.SetProperty(0, "", 1, {}, 0, 0, 0);
  v4.SetSignatureContent("", 1, "h", "p", "c", "not.an.oid", "s", "");
  // V4 keeps the signer's algorithm outside the signed part. The same kind of mistake therefore
  // passes here and is reported only when the whole signature is encoded.
  EXPECT_EQ(v4.EncodeToSign(tbs), 0);
  EXPECT_EQ(v4.EncodeSignature(tbs), SEAL_BAD_OID);

  // The value is 1, written as 00 01 where one byte would do. The other fields follow the layout
  // that loads in the V1 test above.
  Bytes property = Seq({Tlv(0x02, Hex("0001")), Utf8("seal"), Seq({}), Utc("240101000000Z"), Utc("240101000000Z"),
                        Utc("340101000000Z")});
  Bytes info = Seq({Header(2), Ia5("code"), property, Picture(), Seq({})});
  Bytes seal = Seq({info, Seq({Oct("maker"), kSm3WithSm2Oid, Bits("s")})});
  EXPECT_EQ(SESealImpl_V1().LoadSeal(seal), 6);
}

}  // namespace
