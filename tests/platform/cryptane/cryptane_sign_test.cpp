// Signatures of the soft device checked by openssl and by our own verifier.
#include <openssl/evp.h>
#include <algorithm>
#include <openssl/pem.h>

#include "device_fixture.h"

using namespace testdev;

namespace {

// Signs with a certificate device kept in a folder and checks the results from outside, with the
// openssl and pdfsig commands and libcrypto, as well as with the library's own verify calls. The
// device and a work folder are made once and shared through static pointers, while the library is
// started and logged into anew for each test. Most tests select a certificate, sign bytes or a
// file, write the result to the work folder and run a shell command whose exit status is the
// verdict. Many then change a byte and expect a refusal, so that a verifier which accepts
// everything would fail too. The helpers near the end rewrite a DER signature as BER to test the
// reader on input the library does not produce itself.
class Signing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = new std::string(make_device());
    work_ = new std::string(temp_dir("sign"));
  }
  // The device's parent folder goes as well, so nothing that must outlive the suite may be put
  // beside the device.
  static void TearDownTestSuite() {
    fs::remove_all(fs::path(*device_).parent_path());
    fs::remove_all(*work_);
    delete device_;
    delete work_;
  }
  // The device has to be named before InitNuvLib and the login, which work on it. A failed ASSERT
  // here makes gtest skip the test body, yet TearDown still runs.
  void SetUp() override {
    use_device(*device_);
    ASSERT_EQ(InitNuvLib(), 0);
    ASSERT_EQ(LoginIn("", kPin), 0);
  }
  void TearDown() override {
    ClearSelectKeyID();
    UnInitNuvLib();
  }
  std::string dev(const std::string& rel) const { return *device_ + "/" + rel; }
  std::string work(const std::string& name) const { return *work_ + "/" + name; }

  // Makes a detached PKCS#7 signature over content and leaves certId as the current certificate
  // for later calls. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value; after a failure the test goes on with whatever is in sig.
  Bytes sign(const std::string& certId, const Bytes& content) {
    EXPECT_EQ(SetCurrentCertID(certId.c_str()), 0);
    Bytes sig;
    // The 13 passed with it is the length of this text without its end mark. The ranges do not
    // select from content: the verify calls get the full content and no ranges, and still accept
    // the signature.
    const char* br = "0,100,200,300";
    EXPECT_EQ(two_calls([&](unsigned char* o, int* l) {
                return P7SignData(content.data(), static_cast<int>(content.size()), br, 13, o, l);
              }, sig),
              0);
    return sig;
  }

  static std::string* device_;
  static std::string* work_;
};
std::string* Signing::device_ = nullptr;
std::string* Signing::work_ = nullptr;

Bytes sample_content() {
  Bytes b;
  // A fixed pattern, so separate calls give equal bytes: i = 1 gives 7919 >> 3 = 989, which is 221
  // as a byte, and i = 2 gives 1979, which is 187. The largest product, 4999 * 7919, is about 39.6
  // million and fits an int.
  for (int i = 0; i < 5000; ++i) b.push_back(static_cast<unsigned char>((i * 7919) >> 3));
  return b;
}

TEST_F(Signing, RsaSignatureVerifiesWithOpensslCms) {
  Bytes content = sample_content();
  Bytes sig = sign("rsa-signer", content);
  write_file(work("rsa.p7"), sig);
  write_file(work("rsa.bin"), content);
  // The signature does not carry the content, so -content supplies it. Without -binary openssl
  // would treat the content as text and convert line ends, and the digest would no longer match.
  std::string verify = "openssl cms -verify -binary -inform DER -in '" + work("rsa.p7") + "' -content '" +
                       work("rsa.bin") + "' -CAfile '" + dev("ca.pem") + "' -out /dev/null";
  EXPECT_EQ(run(verify), 0);
  // The structure openssl sees: SHA-256, signed attributes, the signer certificate.
  EXPECT_EQ(run("openssl cms -cmsout -print -inform DER -in '" + work("rsa.p7") +
                "' | grep -q 'messageDigest' && openssl cms -cmsout -print -inform DER -in '" + work("rsa.p7") +
                "' | grep -q 'sha256' && openssl pkcs7 -inform DER -in '" + work("rsa.p7") +
                "' -print_certs | grep -q 'RSA Demo Signer'"),
            0);
  EXPECT_EQ(P7VerifyData(content.data(), static_cast<int>(content.size()), sig.data(), static_cast<int>(sig.size())), 0);

  Bytes changed = content;
  // One bit changes and the length stays, so the message digest alone can reveal the difference.
  changed[1234] ^= 1;
  write_file(work("rsa-changed.bin"), changed);
  EXPECT_NE(run("openssl cms -verify -binary -inform DER -in '" + work("rsa.p7") + "' -content '" +
                work("rsa-changed.bin") + "' -CAfile '" + dev("ca.pem") + "' -out /dev/null"),
            0);
  // The exact code matters here: the signature is well formed and merely does not fit the content,
  // which is told apart from a structure that cannot be read.
  EXPECT_EQ(P7VerifyData(changed.data(), static_cast<int>(changed.size()), sig.data(), static_cast<int>(sig.size())),
            CRY_ERR_VERIFY_FAILED);
}

TEST_F(Signing, Sm2SignedDataInGmFormVerifiesAndFailsAfterOneFlippedByte) {
  Bytes content = sample_content();
  Bytes sig = sign("sm2-signer", content);
  write_file(work("sm2.p7"), sig);
  // GM/T 0010 object identifiers, seen by openssl's parser.
  FILE* p = popen(("openssl asn1parse -inform DER -in '" + work("sm2.p7") + "'").c_str(), "r");
  std::string dump;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) dump += buf;
  if (p) pclose(p);
  // asn1parse prints an identifier it has no name for as dotted numbers, so these are searched in
  // that form, while SM3 below is found by its name.
  for (const char* oid : {"1.2.156.10197.6.1.4.2.2", "1.2.156.10197.6.1.4.2.1", "1.2.156.10197.1.301.1"})
    EXPECT_NE(dump.find(oid), std::string::npos) << oid;
  EXPECT_NE(dump.find(":sm3"), std::string::npos);  // 1.2.156.10197.1.401, named by openssl

  const int n = static_cast<int>(content.size());
  EXPECT_EQ(P7VerifyData(content.data(), n, sig.data(), static_cast<int>(sig.size())), 0);
  Bytes changed = content;
  changed[0] ^= 0x80;
  EXPECT_NE(P7VerifyData(changed.data(), n, sig.data(), static_cast<int>(sig.size())), 0);
  // One flipped byte inside the signature value.
  Bytes value;
  // Field 3 is the signature value. It is fetched to find out where it lies inside the encoded
  // signature, so that the flip below hits the value and nothing else.
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(sig.data(), static_cast<int>(sig.size()), 3, o, l); }, value), 0);
  auto at = std::search(sig.begin(), sig.end(), value.begin(), value.end());
  ASSERT_NE(at, sig.end());
  Bytes badSig = sig;
  // The third byte from the end lies inside the second integer of the DER pair, so tags and
  // lengths stay intact and the number itself is wrong. With a value of 70 bytes this is offset 67
  // from its start.
  badSig[(at - sig.begin()) + value.size() - 3] ^= 0x01;
  EXPECT_NE(P7VerifyData(content.data(), n, badSig.data(), static_cast<int>(badSig.size())), 0);

  // The same through the file path used for large documents.
  write_file(work("sm2.bin"), content);
  // The library reads the content from the path here, but the signature is the one made over the
  // bytes in memory, so both ways must arrive at the same digest.
  EXPECT_EQ(P7VerifyBigFile(work("sm2.bin").c_str(), sig.data(), static_cast<int>(sig.size())), 0);
  write_file(work("sm2-changed.bin"), changed);
  EXPECT_NE(P7VerifyBigFile(work("sm2-changed.bin").c_str(), sig.data(), static_cast<int>(sig.size())), 0);
}

// Equality is shown by verification: the signature made from the file must verify over the bytes
// in memory. Comparing two signatures would not work, since SM2 draws a fresh random number for
// each one.
TEST_F(Signing, BigFileSignatureEqualsTheOneOverTheSameBytes) {
  Bytes content = sample_content();
  write_file(work("big.bin"), content);
  for (const char* id : {"rsa-signer", "sm2-signer"}) {
    ASSERT_EQ(SetCurrentCertID(id), 0);
    Bytes sig;
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return P7SignBigFile(work("big.bin").c_str(), "0,1,2,3", 7, o, l); },
                        sig),
              0);
    EXPECT_EQ(P7VerifyData(content.data(), static_cast<int>(content.size()), sig.data(), static_cast<int>(sig.size())),
              0)
        << id;
  }
}

TEST_F(Signing, Sm2RawSignaturesInteroperateWithOpenssl) {
  // The SM2 key in clear, for openssl only, in the test's own folder.
  std::string key = work("sm2.key");
  // The key file of the device is encrypted under the device's PIN, so kPin serves as the
  // passphrase here.
  ASSERT_EQ(run(std::string("openssl pkey -in '") + dev("certs/sm2-signer/key.p8") + "' -passin pass:" + kPin +
                " -out '" + key + "'"),
            0);
  std::string pub = work("sm2.pub");
  // The public key is taken from the certificate, so openssl checks against the key that the
  // library's callers see.
  ASSERT_EQ(run("openssl x509 -in '" + dev("certs/sm2-signer/cert.pem") + "' -pubkey -noout -out '" + pub + "'"), 0);
  Bytes cert = cert_der(dev("certs/sm2-signer/cert.pem"));
  Bytes msg = {'s', 'e', 'a', 'l', ' ', 'm', 'e'};
  write_file(work("msg"), msg);

  // openssl signs, we verify.
  ASSERT_EQ(run("openssl pkeyutl -sign -rawin -digest sm3 -pkeyopt distid:1234567812345678 -inkey '" + key +
                "' -in '" + work("msg") + "' -out '" + work("msg.sig") + "'"),
            0);
  Bytes osig = read_file(work("msg.sig"));
  // The library gets the certificate and the message but no ID, so it must itself use the ID that
  // openssl was given as distid. With another ID the SM3 input would differ and this check would
  // fail.
  EXPECT_EQ(P1VerifySignData(cert.data(), static_cast<int>(cert.size()), msg.data(), static_cast<int>(msg.size()),
                             osig.data(), static_cast<int>(osig.size())),
            0);
  Bytes other = msg;
  // From 's' (0x73) to 'S' (0x53) a single bit changes.
  other[0] = 'S';
  EXPECT_NE(P1VerifySignData(cert.data(), static_cast<int>(cert.size()), other.data(), static_cast<int>(other.size()),
                             osig.data(), static_cast<int>(osig.size())),
            0);

  // We sign, openssl verifies.
  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  Bytes sig;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return P1SignData(msg.data(), static_cast<int>(msg.size()), o, l); },
                      sig),
            0);
  write_file(work("our.sig"), sig);
  // With -rawin openssl hashes the message itself and puts the ID and the public key in front of
  // it, so the library must have signed that same digest.
  EXPECT_EQ(run("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey '" + pub +
                "' -in '" + work("msg") + "' -sigfile '" + work("our.sig") + "'"),
            0);
  // Without the ID openssl must refuse it: the ID really is part of the signature.
  EXPECT_NE(run("openssl pkeyutl -verify -rawin -digest sm3 -pubin -inkey '" + pub + "' -in '" + work("msg") +
                "' -sigfile '" + work("our.sig") + "'"),
            0);
}

TEST_F(Signing, Sm3WithZValueMatchesTheDigestOpensslSigns) {
  // SM3(Z || m) from GetHashData is the value an SM2 signature over m signs: a raw
  // verification of openssl's signature over our digest must pass.
  std::string key = work("sm2z.key");
  ASSERT_EQ(run(std::string("openssl pkey -in '") + dev("certs/sm2-signer/key.p8") + "' -passin pass:" + kPin +
                " -out '" + key + "'"),
            0);
  Bytes msg(300, 'z');
  write_file(work("zmsg"), msg);
  ASSERT_EQ(run("openssl pkeyutl -sign -rawin -digest sm3 -pkeyopt distid:1234567812345678 -inkey '" + key + "' -in '" +
                work("zmsg") + "' -out '" + work("zmsg.sig") + "'"),
            0);
  Bytes sig = read_file(work("zmsg.sig"));
  Bytes cert = cert_der(dev("certs/sm2-signer/cert.pem"));
  // The length argument works both ways: it goes in as the room in the buffer and comes back as
  // the number of bytes written.
  Bytes e(32);
  int len = 32;
  // The certificate is passed because Z is computed from the signer's public key together with the
  // ID; a digest of the message alone would not match.
  ASSERT_EQ(GetHashData("SM3", msg.data(), static_cast<int>(msg.size()), cert.data(), static_cast<int>(cert.size()),
                        e.data(), &len),
            0);
  ASSERT_EQ(len, 32);
  // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a copy.
  const unsigned char* p = cert.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
  ASSERT_NE(x, nullptr);
  // X509_get0_pubkey lends the key without handing over ownership, so only the context and the
  // certificate are freed below.
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(X509_get0_pubkey(x), nullptr);
  ASSERT_EQ(EVP_PKEY_verify_init(c), 1);
  // EVP_PKEY_verify takes its input as a finished digest and adds neither hash nor Z, so it
  // succeeds only if e is the value openssl signed. Success is exactly 1; failures are 0 or
  // negative, hence the comparison with 1.
  EXPECT_EQ(EVP_PKEY_verify(c, sig.data(), sig.size(), e.data(), e.size()), 1);
  EVP_PKEY_CTX_free(c);
  X509_free(x);

  // Plain digests agree with openssl dgst.
  Bytes d(32);
  len = 32;
  ASSERT_EQ(GetHashData("SHA256", msg.data(), static_cast<int>(msg.size()), nullptr, 0, d.data(), &len), 0);
  Bytes f(32);
  int flen = 32;
  // The same message is hashed from its file, and then by openssl, so three ways must agree on one
  // digest.
  ASSERT_EQ(GetFileHash("", work("zmsg").c_str(), nullptr, 0, f.data(), &flen), 0);
  EXPECT_EQ(d, f);
  ASSERT_EQ(run("openssl dgst -sha256 -binary -out '" + work("zmsg.sha") + "' '" + work("zmsg") + "'"), 0);
  EXPECT_EQ(d, read_file(work("zmsg.sha")));
  // A SHA-256 digest needs 32 bytes. With room for 31 the call must refuse instead of delivering a
  // shortened digest.
  int small = 31;
  EXPECT_EQ(GetHashData("SHA256", msg.data(), 3, nullptr, 0, d.data(), &small), CRY_ERR_BUFFER_TOO_SMALL);
  // The buffer d is large enough for an MD5 digest, so this refusal concerns the algorithm's name.
  EXPECT_EQ(GetHashData("MD5", msg.data(), 3, nullptr, 0, d.data(), &len), CRY_ERR_BAD_ARGUMENT);
}

TEST_F(Signing, TimeStampTokenPassesOpensslTsVerify) {
  Bytes content = sample_content();
  for (const char* id : {"rsa-signer", "sm2-signer"}) {
    Bytes sig = sign(id, content);
    const int n = static_cast<int>(sig.size());
    EXPECT_EQ(VerifyPDFTimeStamp(sig.data(), n), 0) << id;
    Bytes token, value;
    // The time stamp covers the signature value, not the signed content. So the token (field 6) is
    // checked against the value (field 3), which openssl hashes and compares with the digest in
    // the token.
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(sig.data(), n, 6, o, l); }, token), 0);
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(sig.data(), n, 3, o, l); }, value), 0);
    write_file(work("token.der"), token);
    write_file(work("sigvalue.bin"), value);
    // The file holds a bare token, not a full time stamp response, which is what -token_in tells
    // openssl.
    EXPECT_EQ(run("openssl ts -verify -token_in -in '" + work("token.der") + "' -data '" + work("sigvalue.bin") +
                  "' -CAfile '" + dev("ca.pem") + "'"),
              0)
        << id;
    Bytes other = value;
    // The token stays as it was and the value changes by one bit, so the digest inside the token
    // no longer fits.
    other[3] ^= 1;
    write_file(work("sigvalue2.bin"), other);
    EXPECT_NE(run("openssl ts -verify -token_in -in '" + work("token.der") + "' -data '" + work("sigvalue2.bin") +
                  "' -CAfile '" + dev("ca.pem") + "'"),
              0);

    Bytes when, tsaCert;
    // The field numbers of GetTimeStampInfo are its own: 6 is the time here, while 6 in
    // ParseP7FieldData is the token.
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return GetTimeStampInfo(sig.data(), n, 6, o, l); }, when), 0);
    std::string t = text(when);
    // The check below needs fourteen digits and one more character; for 20260101000000Z the first
    // character that is no digit is at index 14.
    ASSERT_GE(t.size(), 15u);
    EXPECT_EQ(t.find_first_not_of("0123456789"), 14u) << t;  // YYYYMMDDhhmmss then Z
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return GetTimeStampInfo(sig.data(), n, 7, o, l); }, tsaCert), 0);
    EXPECT_EQ(tsaCert, cert_der(dev("tsa/cert.pem")));
  }
}

TEST_F(Signing, AnnouncedLengthIsTheDeliveredLength) {
  // SM2 DER signatures vary in length; the second call must hand over the signature
  // of the first call, so every round delivers exactly what it announced.
  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  Bytes content(64, 'a');
  // Many rounds are needed to meet different lengths: a 32-byte integer with its top bit set takes
  // a 33rd byte in DER, so a signature usually has 70, 71 or 72 bytes. If the second call signed
  // anew, its length could differ from the announced one.
  for (int round = 0; round < 24; ++round) {
    content[0] = static_cast<unsigned char>(round);
    int announced = 0;
    ASSERT_EQ(P1SignData(content.data(), 64, nullptr, &announced), 0);
    // The spare byte lets the last call be given more room than it needs, which shows that it
    // reports the true length and not the room.
    Bytes buf(announced + 1, 0);
    // A buffer one byte short must be refused without losing the waiting signature: the next call
    // still has to deliver the announced length.
    int cap = announced - 1;
    EXPECT_EQ(P1SignData(content.data(), 64, buf.data(), &cap), CRY_ERR_BUFFER_TOO_SMALL);
    cap = announced + 1;
    ASSERT_EQ(P1SignData(content.data(), 64, buf.data(), &cap), 0);
    EXPECT_EQ(cap, announced);
    Bytes cert = cert_der(dev("certs/sm2-signer/cert.pem"));
    EXPECT_EQ(P1VerifySignData(cert.data(), static_cast<int>(cert.size()), content.data(), 64, buf.data(), cap), 0);
  }
  // The same for the PKCS#7 signature.
  for (int round = 0; round < 8; ++round) {
    // A new content for each round, so each round asks for a new signature; content[0] keeps 23
    // from the loop above.
    content[1] = static_cast<unsigned char>(round);
    int announced = 0;
    ASSERT_EQ(P7SignData(content.data(), 64, "0,64", 4, nullptr, &announced), 0);
    Bytes buf(announced + 1, 0);
    int cap = announced + 1;
    ASSERT_EQ(P7SignData(content.data(), 64, "0,64", 4, buf.data(), &cap), 0);
    EXPECT_EQ(cap, announced);
    EXPECT_EQ(P7VerifyData(content.data(), 64, buf.data(), cap), 0);
  }
}

TEST_F(Signing, FieldsOfSignaturesAndCertificates) {
  Bytes content = sample_content();
  Bytes sig = sign("rsa-signer", content);
  const int n = static_cast<int>(sig.size());
  Bytes cert, alg, when;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(sig.data(), n, 2, o, l); }, cert), 0);
  EXPECT_EQ(cert, cert_der(dev("certs/rsa-signer/cert.pem")));
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(sig.data(), n, 4, o, l); }, alg), 0);
  EXPECT_EQ(text(alg), "SHA256");
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(sig.data(), n, 1, o, l); }, when), 0);
  // The time of signing differs from run to run, so just the length is checked: a form like
  // 2026-01-01 00:00:00 has 19 characters.
  EXPECT_EQ(text(when).size(), 19u);

  const int cn = static_cast<int>(cert.size());
  // Pairs a field number with the text expected from the demo certificate: 3 is the key type, 17
  // the subject's name, 8 the issuer's name and 1 the version.
  struct Case {
    int field;
    std::string want;
  } cases[] = {{3, "RSA"}, {17, "RSA Demo Signer"}, {8, "Vemo Demo RSA CA"}, {1, "V3"}};
  for (auto& c : cases) {
    Bytes v;
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseCertFieldData(cert.data(), cn, c.field, o, l); }, v),
              0);
    EXPECT_EQ(text(v), c.want) << c.field;
  }
  // The kernel's 16-byte buffer for the key type of an SM2 certificate.
  Bytes sm2 = cert_der(dev("certs/sm2-signer/cert.pem"));
  // Zeroed first, so that the comparison below finds an end mark after the three letters even if
  // the call writes none.
  char type[16] = {0};
  int tl = 16;
  ASSERT_EQ(ParseCertFieldData(sm2.data(), static_cast<int>(sm2.size()), 3, reinterpret_cast<unsigned char*>(type), &tl),
            0);
  EXPECT_STREQ(type, "SM2");
  int none = 0;
  // An unknown field is reported by the length call already, so a caller learns of it before
  // setting up a buffer.
  EXPECT_EQ(ParseCertFieldData(cert.data(), cn, 99, nullptr, &none), CRY_ERR_NOT_FOUND);

  // The private extension, as Base64 of its DER value.
  Bytes ext;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return GetCertOidData(cert.data(), cn, o, l); }, ext), 0);
  std::string b64 = text(ext);
  Bytes raw(b64.size());
  // EVP_DecodeBlock writes three bytes for four characters, so a buffer as long as the text is
  // ample. It counts padding as data, which is why the string's end is taken from its DER length
  // below and not from k.
  int k = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  ASSERT_GT(k, 2);
  EXPECT_EQ(raw[0], 0x0C);  // UTF8String
  // raw[1] is the length in DER's short form, good up to 127. The name has 16 characters, so the
  // value is 0x0C 0x10 and 16 bytes more.
  EXPECT_EQ(std::string(raw.begin() + 2, raw.begin() + 2 + raw[1]), "vemo-demo-signer");

  // A garbage signature is refused, not crashed on.
  Bytes junk = {0x30, 0x82, 0xff, 0xff, 0x06, 0x09};
  int jl = 0;
  // The header of junk announces 0xffff = 65535 bytes, but two follow, so the reader must hold the
  // announced length against the size it was given.
  EXPECT_NE(ParseP7FieldData(junk.data(), static_cast<int>(junk.size()), 2, nullptr, &jl), 0);
  EXPECT_NE(P7VerifyData(content.data(), 10, junk.data(), static_cast<int>(junk.size())), 0);
}

TEST_F(Signing, TwoPhaseHashIsTheContentDigestOfThePackCertificate) {
  Bytes content = sample_content();
  struct Case {
    const char* pem;
    const EVP_MD* md;
  } cases[] = {{"certs/sm2-signer/cert.pem", EVP_sm3()}, {"certs/rsa-signer/cert.pem", EVP_sha256()}};
  for (auto& c : cases) {
    Bytes cert = cert_der(dev(c.pem));
    // The certificate decides the digest, SM3 for the SM2 key and SHA-256 for the RSA key, so it
    // is set before the content is hashed. The setting holds for the file form further down as
    // well.
    ASSERT_EQ(SetPackHashCert(cert.data(), static_cast<int>(cert.size())), 0);
    ASSERT_EQ(GenerateOriginalSignPdfHash(content.data(), static_cast<int>(content.size())), 0);
    Bytes hash;
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return GetOriginalSignPdfHash(o, l); }, hash), 0);
    unsigned char d[32];
    unsigned int dl = 0;
    // A plain digest of the content, without Z even for SM2, unlike GetHashData when it is given a
    // certificate.
    EVP_Digest(content.data(), content.size(), d, &dl, c.md, nullptr);
    // 32 bytes become 44 Base64 characters, and EVP_EncodeBlock adds an end mark, so 45 of the 64
    // bytes are used.
    unsigned char b64[64] = {0};
    EVP_EncodeBlock(b64, d, static_cast<int>(dl));
    EXPECT_EQ(text(hash), std::string(reinterpret_cast<char*>(b64))) << c.pem;
    // The file form gives the same.
    write_file(work("covered.bin"), content);
    ASSERT_EQ(GenerateOriginalSignPdfFileHash(work("covered.bin").c_str()), 0);
    Bytes again;
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return GetOriginalSignPdfHash(o, l); }, again), 0);
    EXPECT_EQ(again, hash);
  }
}

// A one-page PDF with a signature field whose Contents is reserved; the signature over
// its byte ranges is written in as hex, and poppler's pdfsig checks it.
TEST_F(Signing, RsaSignatureInsideAPdfPassesPdfsig) {
  const std::size_t reserve = 8192;
  std::string head = "%PDF-1.7\n";
  std::vector<std::size_t> offs;
  // Appends one object and notes its offset first, for the xref table. Numbers follow the order of
  // the calls, starting at 1, and references such as 5 0 R in the bodies rely on that order.
  auto obj = [&](const std::string& body) {
    offs.push_back(head.size());
    head += std::to_string(offs.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>");
  obj("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 5 0 R >>");
  // The true numbers are known only once the file is complete. The zeros hold ten digits each, so
  // the final text has the same length and no offset in the file moves.
  std::string placeholder = "/ByteRange [0 0000000000 0000000000 0000000000]";
  obj("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + placeholder + " /Contents <" +
      std::string(reserve * 2, '0') + "> /M (D:20260101000000Z) >>");
  std::size_t xref = head.size();
  head += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t o : offs) {
    char line[32];
    // An xref entry must be exactly 20 bytes long, the space before the line end included. The
    // first object follows the nine bytes of the header line, so its entry starts with 0000000009.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    head += line;
  }
  head += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // lt is the index of the opening bracket, ten characters into the match, and gt below is one
  // past the closing one. The gap left out of the signature thus holds both brackets and 2 * 8192
  // hex digits, 16386 bytes in all.
  std::size_t lt = head.find("/Contents <") + 10;
  std::size_t gt = head.find('>', lt) + 1;
  char br[64];
  std::snprintf(br, sizeof br, "/ByteRange [0 %010zu %010zu %010zu]", lt, gt, head.size() - gt);
  // This must happen before the covered bytes are copied, because the ByteRange text is itself
  // covered by the signature.
  head.replace(head.find(placeholder), placeholder.size(), br);
  Bytes covered(head.begin(), head.begin() + lt);
  covered.insert(covered.end(), head.begin() + gt, head.end());

  Bytes sig = sign("rsa-signer", covered);
  // A longer signature would overwrite the closing bracket and the signed bytes after it. What a
  // shorter one leaves free stays as zeros.
  ASSERT_LE(sig.size(), reserve);
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < sig.size(); ++i) {
    // Byte i takes the two digits at lt + 1 + 2i and lt + 2 + 2i, high half first, so byte 0
    // starts right after the bracket.
    head[lt + 1 + 2 * i] = hex[sig[i] >> 4];
    head[lt + 2 + 2 * i] = hex[sig[i] & 15];
  }
  write_file(work("sealed.pdf"), Bytes(head.begin(), head.end()));
  FILE* p = popen(("pdfsig '" + work("sealed.pdf") + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  EXPECT_NE(out.find("Signature is Valid"), std::string::npos) << out;
  EXPECT_NE(out.find("RSA Demo Signer"), std::string::npos) << out;

  // One changed covered byte: pdfsig must see the damage.
  head[20] = head[20] == 'A' ? 'B' : 'A';
  // Index 20 lies in the first object, well before Contents, and therefore in the first signed
  // range.
  write_file(work("damaged.pdf"), Bytes(head.begin(), head.end()));
  p = popen(("pdfsig '" + work("damaged.pdf") + "' 2>&1").c_str(), "r");
  out.clear();
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  EXPECT_EQ(out.find("Signature is Valid"), std::string::npos) << out;
}

// The same SignedData in BER, as NSS and other signers send it: every constructed element
// of indefinite length (the certificates stay as they are), the message digest and the
// signature value as segmented (constructed) OCTET STRINGs, and the signed attributes out of
// DER order. The signature covers the attributes' DER form, which the reader rebuilds.
size_t header_length(const unsigned char* p) { return (p[1] & 0x80) ? 2 + (p[1] & 0x7f) : 2; }

// Rewrites one DER element and, through recursion, its children. *used returns how many input
// bytes the element took, which differs from the size of the output; the caller needs it to step
// to the next sibling. The input must be complete, valid DER, since lengths are followed as they
// stand.
Bytes node_to_ber(const unsigned char* p, size_t* used, bool reorder) {
  const unsigned char tag = p[0];
  size_t pos = header_length(p), len = p[1];
  // In the long form the low seven bits count the length bytes that follow: 0x82 0x01 0x00 gives
  // pos = 4 and len = 256.
  if (len & 0x80) {
    len = 0;
    for (size_t i = 2; i < pos; ++i) len = (len << 8) | p[i];
  }
  *used = pos + len;
  const unsigned char* c = p + pos;
  Bytes out;
  // Tag [0] has several uses in SignedData, so the content decides: a certificate is a SEQUENCE
  // that begins with another SEQUENCE, whereas an attribute begins with an object identifier and
  // SignedData with its version number.
  const bool certificates = tag == 0xA0 && len > 8 && c[0] == 0x30 && c[header_length(c)] == 0x30;
  if (certificates) return Bytes(p, p + *used);
  if (tag & 0x20) {
    // Children, with the signed attributes ([0] holding PKCS#9 attributes) in reverse order.
    std::vector<Bytes> kids;
    for (size_t at = 0; at < len;) {
      size_t k = 0;
      kids.push_back(node_to_ber(c + at, &k, reorder));
      at += k;
    }
    static const unsigned char kPkcs9[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09};
    // The first eight bytes of kPkcs9, up to 0x0d, are looked for near the start of the first
    // child, which tells the signed attributes from other elements tagged [0].
    if (reorder && tag == 0xA0 && len > 4 && c[0] == 0x30 && std::search(c, c + 16, kPkcs9, kPkcs9 + 8) != c + 16)
      std::reverse(kids.begin(), kids.end());
    // 0x80 as the length means that the end is not announced; the two zero bytes added after the
    // children mark it.
    out = {tag, 0x80};
    for (const Bytes& k : kids) out.insert(out.end(), k.begin(), k.end());
    out.insert(out.end(), {0, 0});
    return out;
  }
  if (tag == 0x04 && (len == 32 || len == 256)) {  // the SHA-256 digest and the RSA-2048 value
    // 0x24 is the OCTET STRING tag 0x04 with the constructed bit 0x20. A 32-byte digest becomes
    // two segments of 16 and takes 2 + 2 * 18 + 2 = 40 bytes; a 256-byte value becomes 16
    // segments.
    out = {0x24, 0x80};
    for (size_t at = 0; at < len; at += 16) {
      const size_t k = std::min<size_t>(16, len - at);
      out.push_back(0x04);
      out.push_back(static_cast<unsigned char>(k));
      out.insert(out.end(), c + at, c + at + k);
    }
    out.insert(out.end(), {0, 0});
    return out;
  }
  return Bytes(p, p + *used);
}

Bytes to_ber(const Bytes& der, bool reorder) {
  size_t used = 0;
  return node_to_ber(der.data(), &used, reorder);
}

TEST_F(Signing, BerSignedDataVerifiesOverTheDerFormOfItsAttributes) {
  Bytes content = sample_content();
  const Bytes der = sign("rsa-signer", content);
  const Bytes ber = to_ber(der, true);
  // Makes sure the conversion took place: without an indefinite length at the top, the checks
  // below would merely repeat the DER case.
  ASSERT_EQ(ber[1], 0x80);
  ASSERT_NE(ber, der);
  const int n = static_cast<int>(content.size());
  EXPECT_EQ(P7VerifyData(content.data(), n, ber.data(), static_cast<int>(ber.size())), 0);
  // OpenSSL, as a second opinion, reads the BER form the same way. (It keeps the attributes
  // in the order they were sent instead of DER's, so it is asked about them in DER order.)
  const Bytes ber_in_order = to_ber(der, false);
  EXPECT_EQ(P7VerifyData(content.data(), n, ber_in_order.data(), static_cast<int>(ber_in_order.size())), 0);
  write_file(work("ber.p7"), ber_in_order);
  write_file(work("ber.bin"), content);
  EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in '" + work("ber.p7") + "' -content '" + work("ber.bin") +
                "' -CAfile '" + dev("ca.pem") + "' -out /dev/null 2>/dev/null"),
            0);
  // The fields come out as from the DER form.
  auto field_of = [](const Bytes& p7, int field) {
    Bytes out;
    EXPECT_EQ(two_calls([&](unsigned char* o, int* l) {
                return ParseP7FieldData(p7.data(), static_cast<int>(p7.size()), field, o, l);
              }, out),
              0);
    return out;
  };
  // Field 3 shows that the segments are joined again: the value cut into 16 pieces must come out
  // equal to the one stored whole.
  for (int field : {2, 3, 5}) EXPECT_EQ(field_of(der, field), field_of(ber, field)) << field;
  content[99] ^= 1;
  // An intact structure over changed content answers VERIFY_FAILED; the signature cut short below
  // has lost its closing zero bytes and answers BAD_ARGUMENT.
  EXPECT_EQ(P7VerifyData(content.data(), n, ber.data(), static_cast<int>(ber.size())), CRY_ERR_VERIFY_FAILED);
  // Cut short inside its indefinite-length elements, it is no signature.
  EXPECT_EQ(P7VerifyData(content.data(), n, ber.data(), static_cast<int>(ber.size()) - 3), CRY_ERR_BAD_ARGUMENT);
}

// A SignedData made by openssl (with its own set of signed attributes) verifies with ours.
TEST_F(Signing, OpensslCmsSignatureVerifiesWithOurs) {
  std::string key = work("rsa.key");
  ASSERT_EQ(run(std::string("openssl pkey -in '") + dev("certs/rsa-signer/key.p8") + "' -passin pass:" + kPin +
                " -out '" + key + "'"),
            0);
  Bytes content = sample_content();
  write_file(work("o.bin"), content);
  // openssl leaves the content out of the signature unless told otherwise, so the library has to
  // be given it separately, as with its own signatures.
  ASSERT_EQ(run("openssl cms -sign -binary -md sha256 -outform DER -signer '" + dev("certs/rsa-signer/cert.pem") +
                "' -inkey '" + key + "' -in '" + work("o.bin") + "' -out '" + work("o.p7") + "'"),
            0);
  Bytes sig = read_file(work("o.p7"));
  const int n = static_cast<int>(content.size());
  EXPECT_EQ(P7VerifyData(content.data(), n, sig.data(), static_cast<int>(sig.size())), 0);
  content[7] ^= 4;
  EXPECT_EQ(P7VerifyData(content.data(), n, sig.data(), static_cast<int>(sig.size())), CRY_ERR_VERIFY_FAILED);
  int none = 0;
  // openssl added no time stamp here, and that has a code of its own, distinct from a time stamp
  // that fails. The content changed above plays no part, since these calls take the signature
  // alone.
  EXPECT_EQ(VerifyPDFTimeStamp(sig.data(), static_cast<int>(sig.size())), CRY_ERR_NO_TIMESTAMP);
  EXPECT_EQ(GetTimeStampInfo(sig.data(), static_cast<int>(sig.size()), 6, nullptr, &none), CRY_ERR_NO_TIMESTAMP);
}

}  // namespace
