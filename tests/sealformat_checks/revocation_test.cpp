// Revocation lists, time texts, raw SM2 values and the local list beside the module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ModuleFrame.h"
#include "scratch_home.h"
#include "SkvChecks.h"
#include "pki_fixture.h"

namespace {

using zeph::Bytes;

// Checks how the module judges certificates against revocation lists, and how it converts time
// texts and raw SM2 signatures. The suite makes an SM2 and an RSA root with one certificate under
// each. The module keeps the trust chain as shared state, so SetUp clears and reloads it before
// each Revocation test, and some tests then empty it to see the answer change. The tests outside
// that class do not use the fixture; the local list test sets a module-wide folder and resets it
// at the end.
class Revocation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    time_t now = std::time(nullptr);
    sm2Ca = new pki::Cert(pki::MakeCert("SM2 Root", pki::NewSm2Key(), nullptr, 1, now - 86400 * 400, now + 86400 * 3650, true));
    rsaCa = new pki::Cert(pki::MakeCert("RSA Root", pki::NewRsaKey(), nullptr, 1, now - 86400 * 400, now + 86400 * 3650, true));
    // A serial whose DER content starts with a zero byte (high bit set): 0x00A1.
    maker = new pki::Cert(pki::MakeCert("Maker", pki::NewSm2Key(), sm2Ca, 0xA1, now - 86400 * 200, now + 86400 * 200, false));
    // The serial equals the maker's but the issuer differs, so the tests can show that a serial
    // counts only together with its issuer.
    rsaSigner = new pki::Cert(pki::MakeCert("RSA Signer", pki::NewRsaKey(), rsaCa, 0xA1, now - 86400 * 200, now + 86400 * 200, false));
  }
  static void TearDownTestSuite() {
    delete sm2Ca;
    delete rsaCa;
    delete maker;
    delete rsaSigner;
  }
  void SetUp() override {
    // Forgetting first removes whatever an earlier test left behind, so the outcome does not
    // depend on the order of the tests.
    zeph::ForgetTrustChain();
    zeph::RememberTrustChain(sm2Ca->Der() + rsaCa->Der());
  }
  static pki::Cert *sm2Ca, *rsaCa, *maker, *rsaSigner;
};
pki::Cert *Revocation::sm2Ca, *Revocation::rsaCa, *Revocation::maker, *Revocation::rsaSigner;

TEST_F(Revocation, ListedBeforeTheReferenceTimeIsRevokedForV1AndV2Lists) {
  const time_t revokedAt = std::time(nullptr) - 86400 * 10;
  struct Case {
    const char* label;
    pki::Cert* cert;
    pki::Cert* ca;
    int version;
    bool nextUpdate, entryExt;
  };
  const Case cases[] = {
      {"SM2 v2", maker, sm2Ca, 2, true, true},
      {"SM2 v2 entries without extensions", maker, sm2Ca, 2, true, false},
      {"SM2 v1", maker, sm2Ca, 1, true, false},
      {"SM2 v1 without nextUpdate", maker, sm2Ca, 1, false, false},
      {"RSA v2", rsaSigner, rsaCa, 2, true, true},
      {"RSA v1", rsaSigner, rsaCa, 1, false, false},
  };
  for (const Case& c : cases) {
    // The entry with serial 5 has an earlier date and another serial, so the lookup has to pass
    // over it to reach 0xA1.
    Bytes crl = pki::MakeCrl(*c.ca, c.version, {{5, revokedAt - 100}, {0xA1, revokedAt}}, c.nextUpdate, c.entryExt);
    // Revocation must lie strictly before the reference time: one second later gives 4651, the
    // same second gives 0.
    EXPECT_EQ(4651, zeph::CheckCrlAt(c.cert->Der(), revokedAt + 1, crl)) << c.label;
    EXPECT_EQ(0, zeph::CheckCrlAt(c.cert->Der(), revokedAt, crl)) << c.label << ": at the revocation time";
    EXPECT_EQ(0, zeph::CheckCrlAt(c.cert->Der(), revokedAt - 86400, crl)) << c.label << ": before it";
    // 0xA2 is the neighbouring number and 0xA10 begins with the same hex digits, so a loose or
    // prefix comparison of serials would wrongly report a hit.
    Bytes clean = pki::MakeCrl(*c.ca, c.version, {{0xA2, revokedAt}, {0xA10, revokedAt}}, c.nextUpdate, c.entryExt);
    EXPECT_EQ(0, zeph::CheckCrlAt(c.cert->Der(), revokedAt + 1, clean)) << c.label << ": other serials";
  }
}

TEST_F(Revocation, ListsThatCannotSpeakForTheCertificateFailClosed) {
  const time_t at = std::time(nullptr);
  Bytes byRsaCa = pki::MakeCrl(*rsaCa, 2, {{0xA1, at - 1000}});
  // Another issuer's list, even one listing the same serial, says nothing about this certificate.
  EXPECT_EQ(4658, zeph::CheckCrlAt(maker->Der(), at, byRsaCa));
  // A list that claims the right issuer but is signed by another key.
  pki::Cert impostor = pki::MakeCert("SM2 Root", pki::NewSm2Key(), nullptr, 1, at - 1000, at + 100000, true);
  // The issuer name matches and the list is empty, so the signature check is what keeps this from
  // being answered with 0.
  Bytes forged = pki::MakeCrl(impostor, 2, {});
  EXPECT_EQ(4658, zeph::CheckCrlAt(maker->Der(), at, forged));
  // A list with a changed byte in its signed part.
  Bytes good = pki::MakeCrl(*sm2Ca, 2, {{0xA1, at + 5000}});
  Bytes tampered = good;
  // The pattern is a DER INTEGER: tag 02, length 02, content 00 A1. The explicit length 4 is
  // needed because the text contains a zero byte.
  size_t pos = tampered.find(std::string("\x02\x02\x00\xa1", 4));
  ASSERT_NE(std::string::npos, pos);
  // The serial becomes 0xA2 and the list stays well-formed DER, so the change shows up in the
  // signature check and not in parsing.
  tampered[pos + 3] = '\xa2';
  // The untouched list names this certificate, but with a revocation 5000 seconds after the
  // reference time, so the answer is 0.
  EXPECT_EQ(0, zeph::CheckCrlAt(maker->Der(), at, good));
  EXPECT_EQ(4658, zeph::CheckCrlAt(maker->Der(), at, tampered));
  // Without the issuer in the trust chain the signature cannot be checked.
  zeph::ForgetTrustChain();
  EXPECT_EQ(4658, zeph::CheckCrlAt(maker->Der(), at, good));
  // The chain was loaded as DER in SetUp; here it is given as PEM, and both forms must work.
  zeph::RememberTrustChain(sm2Ca->Pem());
  EXPECT_EQ(0, zeph::CheckCrlAt(maker->Der(), at, good));
  // Not DER at all; a certificate that does not parse.
  EXPECT_EQ(4658, zeph::CheckCrlAt(maker->Der(), at, "not a list"));
  // A certificate that does not parse has its own code, 4649, distinct from the 4658 for an
  // unusable list.
  EXPECT_EQ(4649, zeph::CheckCrlAt("not a certificate", at, good));
}

TEST_F(Revocation, CrlTimeExportComparesSerialsAsIntegers) {
  // Revoked on 2025-06-01 00:00:00 UTC = 08:00:00 at UTC+8.
  const time_t revokedAt = 1748736000;
  Bytes crl = pki::MakeCrl(*sm2Ca, 1, {{0xA1, revokedAt}}, false);
  // Both texts go in with explicit lengths, so the function does not depend on a terminating zero.
  auto check = [&](const std::string& serial, const std::string& time) {
    return SKV_Check_CRL_Time(crl.data(), static_cast<int>(crl.size()), serial.data(), static_cast<int>(serial.size()),
                              time.data(), static_cast<int>(time.size()));
  };
  // 00A1, A1 and 00a1 are the same integer, so leading zeros and letter case must not matter.
  EXPECT_EQ(4651, check("00A1", "2025-06-01 08:00:01"));
  EXPECT_EQ(4651, check("A1", "20250601080001"));
  EXPECT_EQ(4651, check("00a1", "2025-06-01 08:00:01"));
  // The exact second of the revocation does not yet count as revoked, as with CheckCrlAt above.
  EXPECT_EQ(0, check("00A1", "2025-06-01 08:00:00"));
  EXPECT_EQ(0, check("A2", "2025-06-01 08:00:01"));
  // From here on the input is malformed: a date without a time, a letter among the digits, a
  // serial that is not hexadecimal and an empty serial. All four give 4649, which is neither
  // "revoked" nor "not revoked".
  EXPECT_EQ(4649, check("A1", "2025-06-01"));
  EXPECT_EQ(4649, check("A1", "2025-06-01 08:0a:01"));
  EXPECT_EQ(4649, check("A1G", "2025-06-01 08:00:01"));
  EXPECT_EQ(4649, check("", "2025-06-01 08:00:01"));
  EXPECT_EQ(4649, SKV_Check_CRL_Time("xx", 2, "A1", 2, "20250601080001", 14));
  // A list that no issuer of the trust chain signed says nothing, not "not revoked".
  pki::Cert impostor = pki::MakeCert("SM2 Root", pki::NewSm2Key(), nullptr, 1, revokedAt - 1000, revokedAt + 1000, true);
  Bytes forged = pki::MakeCrl(impostor, 1, {}, false);
  EXPECT_EQ(4649, SKV_Check_CRL_Time(forged.data(), static_cast<int>(forged.size()), "A1", 2, "20250601080001", 14));
  zeph::ForgetTrustChain();
  // The same serial gave 0 above; with the chain gone, the list can no longer be verified and the
  // answer turns into an error.
  EXPECT_EQ(4649, check("A2", "2025-06-01 08:00:01"));
}

TEST(CertTimeText, ReadsBothFormsAsUtcPlus8) {
  // 08:00:00 at UTC+8 is midnight UTC, which is 1748736000. A hyphen between date and time is
  // accepted as well as a space.
  EXPECT_EQ(1748736000, zeph::ParseCertTimeText("20250601080000"));
  EXPECT_EQ(1748736000, zeph::ParseCertTimeText("2025-06-01 08:00:00"));
  EXPECT_EQ(1748736000, zeph::ParseCertTimeText("2025-06-01-08:00:00"));
  // The rejected texts are an empty one, 13 digits instead of 14, a T as separator, month 13, a
  // letter among the digits and a seconds field with one digit.
  for (const char* bad : {"", "2025060108000", "2025-06-01T08:00:00", "20251301080000", "2025x601080000",
                          "2025-06-01 08:00:0"})
    EXPECT_FALSE(zeph::ParseCertTimeText(bad).has_value()) << bad;
  EXPECT_EQ("2025-06-01 08:00:00", zeph::FormatBeijingTime(1748736000));
  EXPECT_EQ("1970-01-01 08:00:00", zeph::FormatBeijingTime(0));
}

TEST(RawSm2, DerFormVerifiesWithOpenssl) {
  pki::Key key = pki::NewSm2Key();
  const Bytes data = "to be signed";
  Bytes der = pki::SignData(key.get(), data);
  Bytes raw = pki::DerToRaw(der);
  std::optional<Bytes> back = zeph::RawSm2ToDer(raw);
  ASSERT_TRUE(back.has_value());
  // DER allows a single encoding for a pair of integers, so going to raw bytes and back must
  // reproduce the signature byte for byte.
  EXPECT_EQ(der, *back);
  // Leading zero bytes of r make a shorter INTEGER, never a padded one.
  Bytes small(64, '\0');
  small[31] = 1;
  small[63] = 2;
  // With r = 1 and s = 2, each INTEGER takes three bytes, so the SEQUENCE holds 6 bytes and the
  // whole value 8.
  EXPECT_EQ(std::string("\x30\x06\x02\x01\x01\x02\x01\x02", 8), zeph::RawSm2ToDer(small).value());
  Bytes high(64, '\xff');
  // A set high bit would read as negative, so each number grows to 33 bytes: 2 * (2 + 33) = 70,
  // plus 2 for the SEQUENCE header, gives 72.
  EXPECT_EQ(72u, zeph::RawSm2ToDer(high).value().size());  // both INTEGERs get a leading zero
  EXPECT_FALSE(zeph::RawSm2ToDer(Bytes(63, '\1')).has_value());
  EXPECT_FALSE(zeph::RawSm2ToDer(Bytes(65, '\1')).has_value());

  // openssl agrees that the converted value is the signature.
  char dir[] = "/tmp/vemo.sm2.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string d = dir;
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(b, key.get());
  char* pem = nullptr;
  long n = BIO_get_mem_data(b, &pem);
  pki::WriteFile(d + "/pub.pem", std::string(pem, static_cast<size_t>(n)));
  BIO_free(b);
  pki::WriteFile(d + "/data", data);
  pki::WriteFile(d + "/sig", *back);
  // Preset to a failure value, because Run leaves it alone if the process cannot be started.
  int status = -1;
  // The tool hashes the data itself with SM3, so it gets the plain message. The distid must equal
  // the identity used in SignData, or verification fails.
  std::string out = pki::Run("openssl pkeyutl -verify -pubin -inkey " + d + "/pub.pem -rawin -digest sm3 -pkeyopt "
                             "distid:1234567812345678 -in " + d + "/data -sigfile " + d + "/sig", &status);
  EXPECT_EQ(0, status) << out;
  std::system(("rm -rf " + d).c_str());
}

TEST(LocalCrl, MissingIsNoErrorUnreadableIs4100) {
  char dir[] = "/tmp/vemo.localcrl.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  // The closing slash matters because the file name is appended directly to the folder.
  std::string d = std::string(dir) + "/";
  zeph::SetLocalCrlFolderForTest(d);
  EXPECT_EQ(0, zeph::HandOverLocalCrl());
  // An empty list file is treated like a missing one.
  pki::WriteFile(d + zeph::kLocalCrlName, "");
  EXPECT_EQ(0, zeph::HandOverLocalCrl());
  // The file has to go first, since a folder of the same name could not be created beside it.
  unlink((d + zeph::kLocalCrlName).c_str());
  // A folder in the file's place opens but cannot be read.
  ASSERT_EQ(0, mkdir((d + zeph::kLocalCrlName).c_str(), 0700));
  EXPECT_EQ(4100, zeph::HandOverLocalCrl());
  // The argument is no certificate, yet the result is the list's 4100, so a local list that cannot
  // be read is reported ahead of any problem with the certificate.
  EXPECT_EQ(4100, zeph::CheckCertificate("any certificate"));
  rmdir((d + zeph::kLocalCrlName).c_str());
  std::system(("rm -rf " + std::string(dir)).c_str());
  // The folder setting outlives this test and would otherwise point later ones at a deleted
  // directory.
  zeph::SetLocalCrlFolderForTest("");
}

}  // namespace
