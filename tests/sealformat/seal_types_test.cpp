// Time texts and the raw SM2 conversion.
#include <gtest/gtest.h>

#include "SealTypes.h"
#include "seal_fixtures.h"

using namespace zeph;

namespace {

TEST(Asn1Time, ReadsUtcAndGeneralizedTimeAsUtcInstants) {
  struct Case {
    const char* text;
    // An optional is needed because no number is free to signal failure: one second before 1970 is
    // the valid result -1. Two-digit years 00 to 49 mean 20xx and 50 to 99 mean 19xx. Refused are
    // impossible dates such as 29 February 2023, missing seconds, zone offsets and a missing Z.
    std::optional<TimeValue> value;
  } cases[] = {
      {"210304050607Z", 1614834367},      {"20210304050607Z", 1614834367},
      {"500101000000Z", -631152000},      // 1950 (RFC 5280), not 2050
      {"491231235959Z", 2524607999},      // 2049
      {"991231235959Z", 946684799},       {"000101000000Z", 946684800},
      {"20500101000000Z", 2524608000},    {"19691231235959Z", -1},
      {"20240229120000Z", 1709208000},    {"20230229120000Z", std::nullopt},
      {"211304050607Z", std::nullopt},    {"210304250607Z", std::nullopt},
      {"2103040506Z", std::nullopt},      {"210304050607+0800", std::nullopt},
      {"21030405060Z7", std::nullopt},    {"", std::nullopt},
      {"2021030405060Z", std::nullopt},   {"20210304050607", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(ParseAsn1TimeText(c.text), c.value) << c.text;
}

TEST(Asn1Time, WritesUtcFieldsWhateverTheMachineZone) {
  // The zone is eight hours ahead of UTC, so code using local time would write hour 13 instead of
  // 05. tzset makes the C library take over the changed variable.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(UtcTimeText(1614834367), "210304050607Z");
  EXPECT_EQ(GeneralizedTimeText(1614834367), "20210304050607Z");
  EXPECT_EQ(V1PropertyTimeText(2524608000), "20500101000000Z");
  EXPECT_EQ(V1PropertyTimeText(2524607999), "491231235959Z");
  // One second before 1950 also needs the four-digit year, since 49 would be read back as 2049.
  // Two digits are therefore used from 1950 to 2049.
  EXPECT_EQ(V1PropertyTimeText(-631152001), "19491231235959Z");
  // The year 2100 lies beyond the range of a signed 32-bit time.
  EXPECT_EQ(*ParseAsn1TimeText(GeneralizedTimeText(4102444800)), 4102444800);
  // The zone is process-wide and would otherwise affect later tests.
  unsetenv("TZ");
  tzset();
}

TEST(DerToRawSm2, ConvertsAndRefusesWhatIsNotAnSm2Value) {
  using fixtures::Hex;
  std::string r32(64, 'a'), s32(64, 'b');
  // Each row gives DER input, the expected code and the raw output. In the second row r starts
  // with ff and needs a leading 00 in DER, so it takes 33 bytes, while s has 31: 2+33+2+31 is 68,
  // or hex 44. The conversion drops the extra zero of r and pads s on the left, giving 32 bytes
  // each.
  struct Case {
    const char* what;
    Bytes der;
    int result;
    Bytes raw;
  } cases[] = {
      {"32 and 32", Hex("3044 0220" + r32 + "0220" + s32), 0, Hex(r32 + s32)},
      {"33 with sign byte and 31", Hex("3044 0221 00" + std::string(64, 'f') + "021f" + std::string(62, 'c')), 0,
       Hex(std::string(64, 'f') + "00" + std::string(62, 'c'))},
      {"short values padded", Hex("3006 020101 020102"), 0,
       Hex(std::string(62, '0') + "01" + std::string(62, '0') + "02")},
      {"33 without a zero byte", Hex("3045 0221 01" + r32 + "0220" + s32), 61, {}},
      {"34 bytes", Hex("3046 0222 0000" + r32 + "0220" + s32), 61, {}},
      {"65 bytes", Hex("3046 0241" + std::string(130, 'a') + "020101"), 61, {}},
      {"empty", Bytes(), 1, {}},
      {"not a sequence", Hex("0201 01"), 2, {}},
      {"indefinite length", Hex("3080 020101 020101 0000"), 3, {}},
      {"no integer", Hex("3003 040101"), 4, {}},
      {"tag at end", Hex("3001 02"), 5, {}},
      {"bad integer length", Hex("3003 0205 01"), 6, {}},
      {"second integer missing", Hex("3003 020101"), 7, {}},
      {"bytes after", Hex("3006 020101 020101 00"), 7, {}},
  };
  for (auto& c : cases) {
    // The preset text shows that a failed conversion leaves the output untouched.
    Bytes raw = "unchanged";
    EXPECT_EQ(DerToRawSm2(c.der, raw), c.result) << c.what;
    if (c.result == 0)
      EXPECT_EQ(raw, c.raw) << c.what;
    else
      EXPECT_EQ(raw, "unchanged") << c.what;
  }
  // A real SM2 signature converts to r||s that openssl's own reading agrees with.
  auto key = fixtures::MakeSm2Key();
  // Signatures are random, and r or s may need a sign byte or be shorter than 32 bytes. Twenty
  // rounds make it likely that several lengths occur.
  for (int i = 0; i < 20; ++i) {
    Bytes der = fixtures::Sign(key.get(), "data" + std::to_string(i));
    Bytes raw;
    ASSERT_EQ(DerToRawSm2(der, raw), 0);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    unsigned char r[32], s[32];
    // OpenSSL pads the number on the left to 32 bytes, the same fixed width as the raw form.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), r, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), s, 32);
    EXPECT_EQ(raw, Bytes(reinterpret_cast<char*>(r), 32) + Bytes(reinterpret_cast<char*>(s), 32));
    ECDSA_SIG_free(sig);
  }
}

TEST(DerWalk, LengthsMustFitTheAvailableBytes) {
  // 82 announces two length bytes, 01 00, which mean 256. The header takes 3 bytes, so 259 must be
  // available; with 3 the length is refused. The result is the header size and the content length.
  const unsigned char longForm[] = {0x82, 0x01, 0x00};
  EXPECT_FALSE(ReadDerLength(longForm, 3));
  auto ok = ReadDerLength(longForm, 3 + 256);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, 3u);
  EXPECT_EQ(ok->second, 256u);
  // 80 is the indefinite length, which DER does not allow.
  const unsigned char indefinite[] = {0x80};
  EXPECT_FALSE(ReadDerLength(indefinite, 10));
  EXPECT_FALSE(ReadDerLength(indefinite, 0));
  EXPECT_TRUE(IsDottedOid("1.2.156.10197.1.501"));
  for (const char* bad : {"", "1", "1..2", "1.2.", "sm3", "1.2a", ".1.2"}) EXPECT_FALSE(IsDottedOid(bad)) << bad;
}

}  // namespace
