// Keys, certificates and seals made by the tests themselves with OpenSSL.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ISESeal.h"
#include "SealObjects.h"

namespace fixtures {

using zeph::Bytes;

// Makes keys, self-signed certificates, signatures and whole seals at run time. MakeSeal and
// MakeSignature work in two passes: they set the fields, fetch the bytes to sign, sign them, then
// hand the signature value back and encode. Both use the same object, MakeSeal first, because the
// signature wraps the seal held there. If fetching the bytes or encoding fails they return an
// empty string, which callers have to check. Asn1Parse hands bytes to the openssl command through
// a temporary file.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline const char kSm2Id[] = "1234567812345678";
inline const char kSm3WithSm2[] = "1.2.156.10197.1.501";
inline const char kSha256WithRsa[] = "1.2.840.113549.1.1.11";

inline Pkey MakeSm2Key() { return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")); }
// The size passes through variadic arguments, where OpenSSL reads a size_t; a plain int could have
// the wrong width.
inline Pkey MakeRsaKey() { return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})); }

inline bool IsSm2(EVP_PKEY* key) { return EVP_PKEY_is_a(key, "SM2"); }

// Signs data: SM2 with SM3 and the default ID (DER ECDSA-Sig-Value), RSA PKCS#1 v1.5 SHA-256.
inline Bytes Sign(EVP_PKEY* key, const Bytes& data) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Belongs to md and is freed with it.
  EVP_PKEY_CTX* pctx = nullptr;
  bool sm2 = IsSm2(key);
  Bytes out;
  // The SM2 ID enters the hash that is signed, so it must be set before any data is processed.
  // Verify has to use the same 16 bytes, or good signatures fail.
  if (EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
      (!sm2 || EVP_PKEY_CTX_set1_id(pctx, kSm2Id, 16) == 1)) {
    size_t len = 0;
    // The call with a null buffer asks for the largest possible size. The second call reports the
    // real one, which varies for SM2 because r and s are DER integers, so the result is cut to it.
    if (EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1) {
      out.resize(len);
      if (EVP_DigestSign(md, reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1)
        out.resize(len);
      else
        out.clear();
    }
  }
  EVP_MD_CTX_free(md);
  return out;
}

inline bool Verify(EVP_PKEY* key, const Bytes& data, const Bytes& sig) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  bool sm2 = IsSm2(key);
  // Only a result of 1 counts as valid: EVP_DigestVerify gives 0 for a mismatch and can give a
  // negative value for other errors.
  bool ok = EVP_DigestVerifyInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
            (!sm2 || EVP_PKEY_CTX_set1_id(pctx, kSm2Id, 16) == 1) &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

// A self-signed certificate of the key, DER.
inline Bytes MakeCert(EVP_PKEY* key, const char* cn, long serial = 0x1234) {
  X509* x = X509_new();
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Starting an hour back keeps the certificate valid on a clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  Bytes der;
  bool sm2 = IsSm2(key);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // X509_sign_ctx takes the prepared context, so the SM2 ID set on it is used for the certificate
  // too. The signature covers the fields above, so they have to be set first.
  if (EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
      (!sm2 || EVP_PKEY_CTX_set1_id(pctx, kSm2Id, 16) == 1) && X509_sign_ctx(x, md) > 0) {
    // Starting from null makes i2d_X509 allocate the buffer, which must then be released with
    // OPENSSL_free.
    unsigned char* buf = nullptr;
    int len = i2d_X509(x, &buf);
    if (len > 0) der.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
    OPENSSL_free(buf);
  }
  EVP_MD_CTX_free(md);
  X509_free(x);
  return der;
}

// Can be moved but not copied, because it owns the key. alg points to one of the constants above
// and is not owned.
struct Signer {
  Pkey key;
  Bytes cert;
  const char* alg;
};
inline Signer MakeSigner(bool sm2, const char* cn) {
  Signer s{sm2 ? MakeSm2Key() : MakeRsaKey(), {}, sm2 ? kSm3WithSm2 : kSha256WithRsa};
  s.cert = MakeCert(s.key.get(), cn);
  return s;
}

inline constexpr zeph::TimeValue kCreate = 1609459200;  // 2021-01-01 00:00:00 UTC
inline constexpr zeph::TimeValue kStart = 1609459200;
inline constexpr zeph::TimeValue kEnd = 1924992000;     // 2031-01-01

// Fills the seal part of an object and signs it as the seal maker; returns the seal DER.
// certListType: V4 only (1 certificates, 2 digests).
inline Bytes MakeSeal(zeph::ISESeal& seal, const Signer& maker, const std::vector<Bytes>& certs,
                      const std::vector<zeph::ExtDataEntry>& ext = {}, int certListType = 1,
                      bool rawSm2 = false) {
  seal.SetVid("vemo-test");
  seal.SetPicture("png", Bytes("\x89PNG\r\n\x1a\n\0\0picture", 18), 120, 80);
  seal.SetProperty(3, "测试专用章", certListType, certs, kCreate, kStart, kEnd);
  seal.SetExtDatas(ext);
  // Certificate and algorithm go in before the bytes are fetched, because some encodings, V3 among
  // them, include both in what the maker signs.
  seal.SetSignInfo(maker.cert, maker.alg, "");
  Bytes tbs;
  if (seal.GetSealSignedBytes(tbs) != 0) return {};
  Bytes sig = Sign(maker.key.get(), tbs);
  // Needs an SM2 maker, since an RSA signature is not a DER pair of r and s.
  if (rawSm2) {
    Bytes raw;
    if (zeph::DerToRawSm2(sig, raw) != 0) return {};
    sig = raw;
  }
  // The empty strings leave the certificate and algorithm from the first call in place; only the
  // signature value is added.
  seal.SetSignInfo("", "", sig);
  Bytes der;
  if (seal.EncodeSeal(der) != 0) return {};
  return der;
}

// Builds and signs a seal signature around the seal held by obj; returns its DER.
inline Bytes MakeSignature(zeph::ISESeal& obj, const Signer& signer, const Bytes& dataHash,
                           zeph::TimeValue when = 1700000000, const Bytes& timeStamp = {}) {
  if (obj.SetSignatureContent("", when, dataHash, "property", signer.cert, signer.alg, "", "") != 0) return {};
  Bytes tbs;
  if (obj.EncodeToSign(tbs) != 0) return {};
  Bytes sig = Sign(signer.key.get(), tbs);
  // Adds the signature value and the time stamp. The empty strings and the 0 stand for fields that
  // must stay as they were signed.
  if (obj.SetSignatureContent("", 0, "", "", "", "", sig, timeStamp) != 0) return {};
  Bytes der;
  if (obj.EncodeSignature(der) != 0) return {};
  return der;
}

// Path of a fresh file in the test's temporary folder holding the bytes.
inline std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  // The process ID keeps parallel runs apart. Within one process the same name overwrites the
  // earlier file, and removing it is left to the caller.
  std::string path = dir + "/zeph-" + std::to_string(::getpid()) + "-" + name;
  // The unnamed stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The output of `openssl asn1parse` over the bytes (empty when it fails).
inline std::string Asn1Parse(const Bytes& der, const std::string& extra = "") {
  std::string path = WriteTemp("asn1.der", der);
  // echo adds the exit status of openssl as a last line, such as rc=0, so a failed run can be told
  // from the text. extra goes in unquoted and may hold several options.
  std::string cmd = "openssl asn1parse -inform DER -i -in '" + path + "' " + extra + " 2>&1; echo \"rc=$?\"";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(path.c_str());
  return out;
}

inline Bytes Hex(std::string hex) {
  std::erase(hex, ' ');
  Bytes out;
  // Each pair of digits gives one byte: "06 2A" becomes 0x06 and 0x2A. A single digit left at the
  // end is dropped, and a pair that does not start as a number makes std::stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace fixtures
