// The Nuv binding and the certificate facade over the Nuv stand-in and the soft device,
// checked against the openssl command line.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>

#include "AppOpt.h"
#include "Base64.h"
#include "VxLog.h"
#include "nuv_env.h"

using namespace zeph;
using namespace nuvtest;
using namespace std::string_literals;

namespace {

// Exercises the certificate facade, the search for its library and the function binding below it,
// with the openssl command line or fixed error codes as the yardstick. The fixture points the
// environment at private folders and a shared soft device; its helpers turn the facade's output
// buffers into strings and free them. Facade calls need a successful NuvInitialize first,
// otherwise they answer 4354. The later tests stand outside the fixture and write the registry
// themselves, since the registered path decides which library is loaded. The last one registers a
// small fake library whose answers come from environment variables.
struct Malloced {
  void operator()(void* p) const { std::free(p); }
};

class NuvFacade : public ::testing::Test {
 protected:
  // The registry, the data folders, the device and the PIN file are passed on through environment
  // variables, so this has to run before a test calls NuvInitialize.
  void SetUp() override { base_ = SetUpEnvironment(); }
  void TearDown() override {
    // The facade is shut down while its folders still exist; they are removed afterwards.
    opt_.NuvUnInitialize();
    fs::remove_all(base_);
  }
  // Exports a certificate as DER. The facade hands over a malloc'ed buffer which the caller owns,
  // so the bytes are copied and the buffer is released with free.
  std::string Cert(const char* id) {
    unsigned char* out = nullptr;
    int len = 0;
    EXPECT_EQ(opt_.GetKeyCertEx(id, &out, &len), 0);
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(len));
    std::free(out);
    return der;
  }
  // Signs with the key named by id. A failure gives an empty string, and its code goes to rc when
  // the caller passes one; freeing a null out does nothing.
  std::string Sign(const char* alg, const std::string& data, const char* id, int* rc = nullptr) {
    unsigned char* out = nullptr;
    int len = 0;
    int r = opt_.SignData(alg, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), id,
                          &out, &len);
    if (rc) *rc = r;
    std::string sig = r == 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)) : "";
    std::free(out);
    return sig;
  }
  // Reads one certificate item as text. A failure comes back as text too, such as "error 4617", so
  // a test can compare values and failures in the same way.
  std::string Info(const std::string& cert, int item) {
    char* out = nullptr;
    int len = 0;
    int r = opt_.GetCertificateInfoEx(reinterpret_cast<const unsigned char*>(cert.data()),
                                      static_cast<int>(cert.size()), item, &out, &len);
    std::string text = r == 0 ? std::string(out, static_cast<size_t>(len)) : "error " + std::to_string(r);
    std::free(out);
    return text;
  }
  int Verify(const std::string& cert, const std::string& data, const std::string& sig) {
    return opt_.VerifyData(reinterpret_cast<const unsigned char*>(cert.data()), static_cast<int>(cert.size()),
                           reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                           reinterpret_cast<const unsigned char*>(sig.data()), static_cast<int>(sig.size()));
  }
  // Writes the certificate to the test folder and has openssl extract its public key. The returned
  // path names a file with the key alone, which is what the openssl verify commands take.
  std::string Pem(const std::string& der, const std::string& name) {
    std::string derPath = base_ + "/" + name + ".der", pemPath = base_ + "/" + name + ".pem";
    WriteBytes(derPath, der);
    Shell("openssl x509 -inform DER -in '" + derPath + "' -pubkey -noout -out '" + pemPath + "'");
    return pemPath;
  }
  std::string base_;
  CAppOpt opt_;
};

TEST_F(NuvFacade, SignsAndVerifiesWithRsaAndSm2AsOpensslDoes) {
  ASSERT_EQ(opt_.NuvInitialize(), 0);
  // The s suffix keeps the whole literal of 25 characters. Code that took the data for a C string
  // would stop after the first 15, and openssl, which reads all 25 from the file, would then
  // reject the signature.
  const std::string data = "contract page 1\0with zero"s;
  struct Case {
    const char* id;
    const char* alg;
    std::string opensslVerify;
  } cases[] = {
      {"rsa-signer", "sha256withrsa", "openssl dgst -sha256 -verify '%PUB%' -signature '%SIG%' '%DATA%'"},
      {"sm2-signer", "1.2.156.10197.1.501",
       "openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey '%PUB%' "
       "-sigfile '%SIG%' -in '%DATA%'"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string cert = Cert(c.id);
    ASSERT_FALSE(cert.empty());
    std::string sig = Sign(c.alg, data, c.id);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(Verify(cert, data, sig), 0);
    // One added byte must break the signature, which shows that Verify does look at the data.
    EXPECT_NE(Verify(cert, data + "x", sig), 0);
    std::string cmd = c.opensslVerify;
    std::string pub = Pem(cert, c.id), sigPath = base_ + "/sig.bin", dataPath = base_ + "/data.bin";
    WriteBytes(sigPath, sig);
    WriteBytes(dataPath, data);
    // Each placeholder occurs once in a command. The counts are the lengths of the placeholders, 5
    // for %PUB% and %SIG% but 6 for %DATA%.
    cmd.replace(cmd.find("%PUB%"), 5, pub);
    cmd.replace(cmd.find("%SIG%"), 5, sigPath);
    cmd.replace(cmd.find("%DATA%"), 6, dataPath);
    std::string out = Shell(cmd);
    // The word is common to both success messages, "Verified OK" from dgst and "Signature Verified
    // Successfully" from pkeyutl; the failure texts do not contain it.
    EXPECT_NE(out.find("Verified"), std::string::npos) << out;
  }
  // The scheme must match the key: an RSA name with the SM2 key fails and resets the scheme.
  int rc = 0;
  EXPECT_TRUE(Sign("SHA256WithRSA", data, "sm2-signer", &rc).empty());
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(Sign("SM3WithSM2", data, "sm2-signer").empty());
  EXPECT_TRUE(Sign("SM3WithSM2", data, "no-such-cert", &rc).empty());
  EXPECT_NE(rc, 0);
}

// SM2 does not sign the plain SM3 digest of a message: a value Z, made from the signer's id and
// public key, is hashed in front of the data. HashData needs the certificate to get that key, and
// this test checks both forms, with and without it.
TEST_F(NuvFacade, Sm3DigestWithZValueAgreesWithOpenssl) {
  ASSERT_EQ(opt_.NuvInitialize(), 0);
  std::string cert = Cert("sm2-signer");
  const std::string data = "digest me";
  unsigned char digest[32];
  int len = 32;
  ASSERT_EQ(opt_.HashData("sm3", reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char*>(cert.data()), static_cast<int>(cert.size()), digest,
                          &len),
            0);
  ASSERT_EQ(len, 32);
  // openssl signs SM3(Z || data) with the device key; that signature verifies over our digest.
  std::string dataPath = base_ + "/data.bin", sigPath = base_ + "/sig.bin", digestPath = base_ + "/digest.bin";
  WriteBytes(dataPath, data);
  WriteBytes(digestPath, std::string(reinterpret_cast<char*>(digest), 32));
  std::string key = std::string(getenv("VEMO_DEVICE")) + "/certs/sm2-signer/key.p8";
  // With -rawin openssl takes the message itself and adds Z from the given id before hashing, so
  // the id here must be the one the facade uses.
  std::string out = Shell("openssl pkeyutl -sign -rawin -digest sm3 -pkeyopt distid:1234567812345678 -inkey '" + key +
                        "' -passin pass:" + kPin + " -in '" + dataPath + "' -out '" + sigPath + "'");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  std::string pub = Pem(cert, "sm2");
  // Without -rawin the input is taken as a finished digest. The signature therefore verifies only
  // if HashData produced the same 32 bytes that openssl signed.
  out = Shell("openssl pkeyutl -verify -pubin -inkey '" + pub + "' -in '" + digestPath + "' -sigfile '" + sigPath + "'");
  EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;
  // Without the certificate it is the plain SM3 digest.
  len = 32;
  ASSERT_EQ(opt_.HashData("1.2.156.10197.1.401", reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()), nullptr, 0, digest, &len),
            0);
  out = Shell("openssl dgst -sm3 -hex '" + dataPath + "'");
  std::string lower;
  for (int i = 0; i < 32; ++i) {
    // Two hex digits and the terminator; the 02 in the format keeps a leading zero, so the byte 10
    // gives "0a".
    char b[3];
    snprintf(b, sizeof b, "%02x", digest[i]);
    lower += b;
  }
  EXPECT_NE(out.find(lower), std::string::npos) << out;
}

// For each name the test asks for the length with a null buffer, then reads the digest, then
// offers one byte too few. Names that are not known as a digest, here a signature scheme and the
// empty string, do not fail but give the 20-byte SHA-1.
TEST_F(NuvFacade, DigestNamesLengthsAndBuffers) {
  ASSERT_EQ(opt_.NuvInitialize(), 0);
  const unsigned char data[] = "abc";
  struct Case {
    const char* name;
    int length;
    const char* hexStart;
  } cases[] = {{"SM3", 32, "66c7f0f4"},      {"sm3", 32, "66c7f0f4"},      {"SHA256", 32, "ba7816bf"},
               {"2.16.840.1.101.3.4.2.1", 32, "ba7816bf"}, {"SM3WithSM2", 20, "a9993e36"}, {"", 20, "a9993e36"}};
  for (auto& c : cases) {
    // Starting from -1 shows that the length query really writes len.
    int len = -1;
    EXPECT_EQ(opt_.HashData(c.name, data, 3, nullptr, 0, nullptr, &len), 0) << c.name;
    EXPECT_EQ(len, c.length) << c.name;
    unsigned char digest[32];
    // The capacity is 32 for every name, more than the 20 bytes of SHA-1, so len has to be set
    // again before each call.
    len = 32;
    ASSERT_EQ(opt_.HashData(c.name, data, 3, nullptr, 0, digest, &len), 0);
    char hex[9];
    snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    EXPECT_STREQ(hex, c.hexStart) << c.name;
    // One byte short of the digest, 31 or 19, must be refused with 4106.
    len = c.length - 1;
    EXPECT_EQ(opt_.HashData(c.name, data, 3, nullptr, 0, digest, &len), 4106) << c.name;
  }
  std::string file = base_ + "/file.bin";
  // The same three bytes as above, so the file digest must begin with the ba of the SHA256 row.
  WriteBytes(file, "abc");
  unsigned char digest[32];
  int len = 32;
  ASSERT_EQ(opt_.HashBigFile("SHA256", file.c_str(), nullptr, 0, digest, &len), 0);
  EXPECT_EQ(digest[0], 0xba);
  len = 32;
  EXPECT_NE(opt_.HashBigFile("SHA256", (base_ + "/missing").c_str(), nullptr, 0, digest, &len), 0);
}

TEST_F(NuvFacade, CertificateItemsAgreeWithOpenssl) {
  ASSERT_EQ(opt_.NuvInitialize(), 0);
  for (const char* id : {"rsa-signer", "sm2-signer"}) {
    std::string cert = Cert(id);
    std::string derPath = base_ + "/c.der";
    WriteBytes(derPath, cert);
    std::string serial = Shell("openssl x509 -inform DER -in '" + derPath + "' -noout -serial");
    std::string ours = Info(cert, 2);
    // openssl prints the value without the sign octet; ours is the DER content (00 kept).
    std::string expected = serial.substr(serial.find('=') + 1, serial.find('\n') - serial.find('=') - 1);
    // A DER integer whose first byte is 80 or higher gets a zero byte in front to stay positive,
    // so a serial 8F01 may read 008F01 here.
    EXPECT_TRUE(ours == expected || ours == "00" + expected) << ours << " vs " << expected;
    std::string subject = Shell("openssl x509 -inform DER -in '" + derPath + "' -noout -subject -nameopt multiline");
    std::string cn = Info(cert, 17);
    EXPECT_FALSE(cn.empty());
    EXPECT_NE(subject.find(cn), std::string::npos) << subject;
    EXPECT_EQ(Info(cert, 21), std::string(id).substr(0, 3) == "rsa" ? "RSA" : "SM2");
    std::string kind = Info(cert, 23);
    EXPECT_TRUE(kind == "2" || kind == "3") << kind;
    // Validity in Beijing time: the end date openssl prints, moved by eight hours.
    std::string end = Shell("openssl x509 -inform DER -in '" + derPath + "' -noout -enddate -dateopt iso_8601");
    std::string iso = end.substr(end.find('=') + 1, 19);  // YYYY-MM-DD hh:mm:ss
    struct tm tm {};
    strptime(iso.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // timegm reads the fields as UTC and gmtime_r writes them back as UTC, so the test does not
    // depend on the machine's time zone. An end of 2030-01-01 20:00:00 becomes 20300102040000.
    time_t t = timegm(&tm) + 8 * 3600;
    struct tm b {};
    gmtime_r(&t, &b);
    char want[16];
    strftime(want, sizeof want, "%Y%m%d%H%M%S", &b);
    EXPECT_EQ(Info(cert, 12), want);
    EXPECT_EQ(Info(cert, 11).size(), 14u);
  }
  // Unreadable certificate bytes and an unknown item number end in the same code.
  EXPECT_EQ(Info("not a certificate", 2), "error 4617");
  EXPECT_EQ(Info(Cert("rsa-signer"), 99), "error 4617");
}

TEST_F(NuvFacade, ExportFailuresAndUninitialisedFacade) {
  // This facade is never initialised, so its calls must stop with 4354 before they reach a
  // library.
  CAppOpt idle;
  unsigned char* out = nullptr;
  int len = 0;
  EXPECT_EQ(idle.GetKeyCertEx("rsa-signer", &out, &len), 4354);
  EXPECT_EQ(idle.HashData("SM3", nullptr, 0, nullptr, 0, nullptr, &len), 4354);
  EXPECT_EQ(idle.SetUserConfig(5, "x", 1), 4354);
  ASSERT_EQ(opt_.NuvInitialize(), 0);
  // This call lets another code through for the missing id, while GetKeyCertEx answers 4616 for
  // the same id. On that failure out stays null, so there is nothing to free.
  int code = opt_.GetKeyCertWithoutEncode("no-such-cert", &out, &len);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, 4616);
  EXPECT_EQ(opt_.GetKeyCertEx("no-such-cert", &out, &len), 4616);
  EXPECT_EQ(out, nullptr);
  // Failures are written as ERROR records with the facade's scope lines around them.
  std::string log = ReadText(std::string(getenv("XDG_DATA_HOME")) + "/vemo_eseal/log/Quorvel.log");
  EXPECT_NE(log.find("[ERROR][PID:"), std::string::npos) << log;
  EXPECT_NE(log.find("[GetKeyCert]SOF_ExportUserCert: failed,error:"), std::string::npos);
  EXPECT_NE(log.find(":CAppOpt::GetKeyCertEx:"), std::string::npos);
  EXPECT_NE(log.find(" [Leave] Time consumed ={"), std::string::npos);
}

// The steps build on each other: the same self-signed certificate is first refused, then accepted
// once it is configured as a trust chain, then refused again once a revocation list names it. The
// settings stay in the facade between the calls, so the order cannot be changed.
TEST_F(NuvFacade, ValidationWithTrustChainAndRevocationList) {
  ASSERT_EQ(opt_.NuvInitialize(), 0);
  std::string device = getenv("VEMO_DEVICE");
  std::string rsa = Cert("rsa-signer");
  // The device's roots make its certificates trusted.
  EXPECT_EQ(opt_.VerifySignCert(reinterpret_cast<const unsigned char*>(rsa.data()), static_cast<int>(rsa.size())), 0);
  // A certificate of nobody we trust.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* x = X509_new();
  // X.509 counts versions from zero, so 2 stands for version 3.
  X509_set_version(x, 2);
  // The revocation list further down names this serial number, 9; the two have to stay the same.
  ASN1_INTEGER_set(X509_get_serialNumber(x), 9);
  // The validity runs from 100 seconds ago to 100000 seconds ahead, so only the missing trust can
  // be the reason for the refusal.
  X509_gmtime_adj(X509_getm_notBefore(x), -100);
  X509_gmtime_adj(X509_getm_notAfter(x), 100000);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  unsigned char* der = nullptr;
  int len = i2d_X509(x, &der);
  std::string stranger(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  // 4622 is the general refusal, here for an issuer that is not among the trusted ones.
  EXPECT_EQ(opt_.VerifySignCert(reinterpret_cast<const unsigned char*>(stranger.data()), len), 4622);
  // Expired.
  X509_gmtime_adj(X509_getm_notBefore(x), -200000);
  // The dates are moved into the past and the certificate is signed again, as the old signature
  // covers the old dates. The copy in stranger keeps the valid dates.
  X509_gmtime_adj(X509_getm_notAfter(x), -100000);
  X509_sign(x, key, EVP_sha256());
  // i2d_X509 allocates only when the pointer is null; otherwise it writes to where the pointer
  // leads, which is memory already freed.
  der = nullptr;
  len = i2d_X509(x, &der);
  std::string expired(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  // This certificate is untrusted as well, yet the answer is 4655: the expired period is reported
  // ahead of the missing trust.
  EXPECT_EQ(opt_.VerifySignCert(reinterpret_cast<const unsigned char*>(expired.data()), len), 4655);
  // Trusted once given as the trust chain (Base64 of the DER, handed on by the facade).
  EXPECT_EQ(opt_.SetUserConfig(6, stranger.data(), static_cast<int>(stranger.size())), 0);
  EXPECT_EQ(opt_.VerifySignCert(reinterpret_cast<const unsigned char*>(stranger.data()),
                                static_cast<int>(stranger.size())),
            0);
  // A revocation list of that issuer naming serial 9.
  X509_CRL* crl = X509_CRL_new();
  // Version numbers of lists count from zero too, so 1 stands for version 2.
  X509_CRL_set_version(crl, 1);
  // The list must carry the certificate's issuer name and be signed with the issuer's key. Both
  // are the certificate's own, because it is self-signed.
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(x));
  // Ten seconds back, so that the list does not seem to come from the future.
  ASN1_TIME* now = ASN1_TIME_set(nullptr, time(nullptr) - 10);
  X509_CRL_set1_lastUpdate(crl, now);
  X509_REVOKED* rev = X509_REVOKED_new();
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, 9);
  X509_REVOKED_set_serialNumber(rev, serial);
  X509_REVOKED_set_revocationDate(rev, now);
  // The list takes over rev here, so rev is not freed on its own at the end. The serial number and
  // the time were copied by the set calls and still belong to the test.
  X509_CRL_add0_revoked(crl, rev);
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, key, EVP_sha256());
  der = nullptr;
  len = i2d_X509_CRL(crl, &der);
  std::string crlDer(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  EXPECT_EQ(opt_.SetUserConfig(5, crlDer.data(), static_cast<int>(crlDer.size())), 0);
  // The bytes that were accepted a moment ago now give 4650, so the list takes effect without a
  // new initialisation.
  EXPECT_EQ(opt_.VerifySignCert(reinterpret_cast<const unsigned char*>(stranger.data()),
                                static_cast<int>(stranger.size())),
            4650);
  EXPECT_EQ(opt_.SetUserConfig(5, "not base64 of a list", 0), 4637);
  EXPECT_EQ(opt_.SetUserConfig(5, "garbage", 7), 4637);
  ASN1_INTEGER_free(serial);
  ASN1_TIME_free(now);
  X509_CRL_free(crl);
  X509_free(x);
  EVP_PKEY_free(key);
}

// FindNuvLibraryPath looks at the class registration first and falls back to the install path when
// there is none. NuvInitialize then answers 4353 if the result is empty or is not an absolute
// path.
TEST(NuvLocation, RegistrySourcesAndAbsolutePathsOnly) {
  std::string base = SetUpEnvironment(false);
  vw::reg::DeleteKey("HKEY_CLASSES_ROOT\\CLSID");
  EXPECT_EQ(FindNuvLibraryPath(), "");
  vw::reg::SetString(NuvInstallKey(), "InstallPath", "/opt/vemo/");
  // The install path is joined as it stands, so its trailing slash leads to a double one, which a
  // file system treats as a single slash.
  EXPECT_EQ(FindNuvLibraryPath(), "/opt/vemo//Program/libNuvAppCOM.so");
  // The class is registered under its fixed id, as the environment's installer writes it.
  const std::string class_key = "HKEY_CLASSES_ROOT\\CLSID\\{3F367B74-92D9-4C5E-AB93-234F8A91D5E6}\\InprocServer32";
  EXPECT_EQ(NuvClassKey(), class_key);
  // The registered value ends in two zero bytes, which the search must cut off to give the plain
  // path.
  vw::reg::SetString(class_key, "", LibraryPath() + std::string("\0\0", 2));
  EXPECT_EQ(FindNuvLibraryPath(), LibraryPath());
  CAppOpt opt;
  EXPECT_EQ(opt.NuvInitialize(), 0);
  opt.NuvUnInitialize();
  EXPECT_EQ(opt.IsInitialized(), 0);
  // An empty registered value: the library counts as missing; the install path is not tried.
  vw::reg::SetString(NuvClassKey(), "", "");
  EXPECT_EQ(FindNuvLibraryPath(), "");
  EXPECT_EQ(opt.NuvInitialize(), 4353);
  // A bare or relative name is never looked up in the current folder.
  fs::current_path(std::string(VEMO_BINARY_DIR) + "/bin");
  vw::reg::SetString(NuvClassKey(), "", "libNuvAppCOM.so");
  EXPECT_EQ(opt.NuvInitialize(), 4353);
  CNuvOpt relative("libNuvAppCOM.so");
  EXPECT_FALSE(relative.IsLoaded());
  fs::remove_all(base);
}

// A binding looks up just the names of its name set. An entry outside the set is null, whereas a
// name of the set that the library lacks can still be called and returns an error, as the two
// calls on ctx show.
TEST(NuvBinding, BindsTheModuleNamesAndToleratesMissingOnes) {
  std::string base = SetUpEnvironment();
  EXPECT_EQ(CNuvOpt::NameCount(NuvNameSet::Zephron), 32);
  EXPECT_EQ(CNuvOpt::NameCount(NuvNameSet::Lumaro), 42);
  EXPECT_EQ(CNuvOpt::NameCount(NuvNameSet::Ambrel), 32);
  CNuvOpt nuv(LibraryPath());
  ASSERT_TRUE(nuv.IsLoaded());
  EXPECT_NE(nuv.SOF_SignData, nullptr);
  EXPECT_NE(nuv.SOF_VerifySignedHashData, nullptr);
  EXPECT_NE(nuv.SetUserConfig, nullptr);
  EXPECT_EQ(nuv.SOF_SignMessageEx, nullptr);  // not one of the module's names
  EXPECT_EQ(nuv.SOF_GetCertInfoByOid, nullptr);
  EXPECT_EQ(nuv.Load(LibraryPath()), 0);  // already holds one
  // Functions the stand-in does not offer fail without harm.
  void* ctx = nullptr;
  ASSERT_EQ(nuv.SOF_Initialize(&ctx), 0);
  EXPECT_NE(nuv.SOF_SignHashData(ctx, "x", nullptr, 0, nullptr, nullptr), 0);
  EXPECT_NE(nuv.EnumFilesInDevice(ctx, nullptr, nullptr), 0);
  // The context is closed while the library is still loaded; after Unload the entries are null
  // again.
  nuv.SOF_Finalize(ctx);
  nuv.Unload();
  EXPECT_FALSE(nuv.IsLoaded());
  EXPECT_EQ(nuv.SOF_SignData, nullptr);

  CNuvOpt lumaro(LibraryPath(), NuvNameSet::Lumaro);
  EXPECT_NE(lumaro.SOF_GetCertInfoByOid, nullptr);
  // The sets differ in both directions: Lumaro has the lookup by identifier but not SOF_WriteFile.
  EXPECT_EQ(lumaro.SOF_WriteFile, nullptr);
  fs::remove_all(base);
}

// Only the validation answer 0 means valid; every other answer is a rejection unless it
// names the validity period or revocation.
TEST(NuvValidation, OnlyZeroIsValid) {
  std::string base = SetUpEnvironment(false);
  vw::reg::SetString(NuvClassKey(), "", std::string(VEMO_BINARY_DIR) + "/bin/libnuv_fake_library.so");
  struct Case {
    const char* answer;
    int result;
  } cases[] = {{"0", 0}, {"-1", 4622}, {"-2", 4655}, {"-3", 4650}, {"-6", 4650}, {"-4", 4622}, {"1", 4622}};
  for (auto& c : cases) {
    // The fake reads the variable at each validation, so the answer can change from case to case
    // within one process.
    setenv("FAKE_NUV_VALIDATE", c.answer, 1);
    CAppOpt opt;
    ASSERT_EQ(opt.NuvInitialize(), 0);
    // The fake ignores the certificate, so one byte is enough to reach its answer.
    EXPECT_EQ(opt.VerifySignCert(reinterpret_cast<const unsigned char*>("c"), 1), c.result) << c.answer;
    // The library lacks most names: calls through the empty entries fail without harm.
    int len = 0;
    EXPECT_NE(opt.HashData("SM3", nullptr, 0, nullptr, 0, nullptr, &len), 0);
    EXPECT_NE(opt.SetUserConfig(5, "x", 1), 0);
    opt.NuvUnInitialize();
  }
  setenv("FAKE_NUV_INIT", "77", 1);
  CAppOpt opt;
  // The library's own initialisation code comes back unchanged, and the facade must not count as
  // initialised afterwards.
  EXPECT_EQ(opt.NuvInitialize(), 77);
  EXPECT_EQ(opt.IsInitialized(), 0);
  // The variable would otherwise make the fake fail its initialisation for later tests in this
  // process.
  unsetenv("FAKE_NUV_INIT");
  fs::remove_all(base);
}

}  // namespace
