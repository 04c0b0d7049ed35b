// Seal checks and the certificate machinery shared with signing and verification: the local
// revocation list beside the module, certificate kind and library validation, validity windows,
// revocation against a configured list, and raw SM2 values.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

#include "Common/CommonFunc.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "VxLog.h"

namespace zeph {

namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct CrlFree {
  void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

std::string& LocalCrlFolderOverride() {
  static std::string folder;
  return folder;
}
bool& LocalCrlFolderOverridden() {
  static bool set = false;
  return set;
}

std::vector<X509Ptr>& TrustStore() {
  static std::vector<X509Ptr> store;
  return store;
}

X509Ptr ParseCert(const Bytes& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  return X509Ptr(x);
}

// Seconds since 1970 of the calendar fields read as UTC; nothing for impossible fields.
std::optional<TimeValue> UtcFields(int year, int mon, int day, int hour, int min, int sec) {
  if (year < 1900 || year > 9999 || mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 ||
      sec > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return static_cast<TimeValue>(timegm(&tm));
}

int Digits(const std::string& s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The certificate library's text of one item.
int CertItem(const Bytes& cert, int item, std::string& text) {
  char* out = nullptr;
  int len = 0;
  int r = AppOpt().GetCertificateInfoEx(reinterpret_cast<const unsigned char*>(cert.data()),
                                        static_cast<int>(cert.size()), item, &out, &len);
  if (r != 0) return r;
  text = out ? std::string(out, strnlen(out, static_cast<size_t>(len < 0 ? 0 : len))) : std::string();
  std::free(out);
  return 0;
}

int CheckKindAndValidate(const Bytes& cert) {
  std::string kind;
  int r = CertItem(cert, 23, kind);
  if (r != 0) return r;
  if (kind != "2" && kind != "3") return SKV_CERT_KIND;
  return AppOpt().VerifySignCert(reinterpret_cast<const unsigned char*>(cert.data()),
                                 static_cast<int>(cert.size()));
}

int TimeOfAsn1(const ASN1_TIME* t, TimeValue& out) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return SKV_TIME_OR_SERIAL;
  out = static_cast<TimeValue>(timegm(&tm));
  return 0;
}

// Whether a revoked entry with the serial has a revocation date before t: 0, 4649 or 4651.
int FindRevokedBefore(X509_CRL* crl, const ASN1_INTEGER* serial, TimeValue t) {
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) != 0) continue;
    TimeValue when = 0;
    if (TimeOfAsn1(X509_REVOKED_get0_revocationDate(entry), when) != 0) return SKV_TIME_OR_SERIAL;
    if (when < t) return SKV_REVOKED;
  }
  return 0;
}

bool IsSm2Key(EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "SM2")) return true;
  char group[64] = {};
  size_t n = 0;
  return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_group_name(key, group, sizeof group, &n) == 1 &&
         std::strcmp(group, "SM2") == 0;
}

// Whether the list's signature verifies with key. SM2 signatures carry the signer identity
// in their digest, which OpenSSL's list verification does not set, so they are checked over
// the list's own to-be-signed bytes with the default identity.
bool CrlSignedBy(const Bytes& der, X509_CRL* crl, EVP_PKEY* key) {
  if (!IsSm2Key(key)) return X509_CRL_verify(crl, key) == 1;
  const ASN1_BIT_STRING* sig = nullptr;
  const X509_ALGOR* alg = nullptr;
  X509_CRL_get0_signature(crl, &sig, &alg);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
  char oidText[64] = {};
  if (!sig || !oid || OBJ_obj2txt(oidText, sizeof oidText, oid, 1) <= 0 ||
      std::strcmp(oidText, "1.2.156.10197.1.501") != 0)
    return false;
  std::optional<std::vector<std::string_view>> parts = DerChildren(der);
  if (!parts || parts->size() != 3) return false;
  const std::string_view tbs = (*parts)[0];
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  bool ok = false;
  if (md && pctx && EVP_PKEY_CTX_set1_id(pctx, kDefaultSm2Id, 16) == 1) {
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    ok = EVP_DigestVerifyInit_ex(md, nullptr, "SM3", nullptr, nullptr, key, nullptr) == 1 &&
         EVP_DigestVerify(md, sig->data, static_cast<size_t>(sig->length),
                          reinterpret_cast<const unsigned char*>(tbs.data()), tbs.size()) == 1;
  }
  EVP_MD_CTX_free(md);
  EVP_PKEY_CTX_free(pctx);
  return ok;
}

// Whether an issuer certificate of the trust chain, named as the list's issuer, signed it.
bool SignedByKnownIssuer(const Bytes& der, X509_CRL* crl) {
  for (const X509Ptr& ca : TrustStore()) {
    if (X509_NAME_cmp(X509_get_subject_name(ca.get()), X509_CRL_get_issuer(crl)) != 0) continue;
    EVP_PKEY* key = X509_get0_pubkey(ca.get());
    if (key && CrlSignedBy(der, crl, key)) return true;
  }
  return false;
}

CrlPtr ParseCrl(const Bytes& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
  return CrlPtr(crl);
}

}  // namespace

std::string LocalCrlFolder() {
  if (LocalCrlFolderOverridden()) return LocalCrlFolderOverride();
  return GetModuleFolder(reinterpret_cast<const void*>(&LocalCrlFolder));
}

void SetLocalCrlFolderForTest(const std::string& folder) {
  LocalCrlFolderOverride() = folder;
  LocalCrlFolderOverridden() = true;
}

std::optional<Bytes> RawSm2ToDer(const Bytes& raw) {
  if (raw.size() != 64) return std::nullopt;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (!sig) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  BIGNUM* r = BN_bin2bn(p, 32, nullptr);
  BIGNUM* s = BN_bin2bn(p + 32, 32, nullptr);
  if (!r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  int n = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (n <= 0 || !der) return std::nullopt;
  Bytes out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

namespace {

// True when the bytes are exactly one DER ECDSA-Sig-Value (SEQUENCE of the two INTEGERs).
bool IsWholeDerSignature(const Bytes& sig) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sig.data());
  ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
  if (!s) return false;
  const bool whole = p == reinterpret_cast<const unsigned char*>(sig.data()) + sig.size();
  ECDSA_SIG_free(s);
  return whole;
}

}  // namespace

int VerifyWithRetry(const Bytes& cert, const Bytes& data, const Bytes& sig, int rawFailCode, int badCode) {
  auto verify = [&](const Bytes& value) {
    return AppOpt().VerifyData(reinterpret_cast<const unsigned char*>(cert.data()), static_cast<int>(cert.size()),
                               reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                               reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()));
  };
  // A 64-byte value that is not DER can only be the raw form: the check of it as it stands
  // would fail whatever the data, so it goes straight to its DER form.
  const bool raw_only = sig.size() == 64 && !IsWholeDerSignature(sig);
  if (!raw_only && verify(sig) == 0) return 0;
  // A value that is not the 64-byte raw form cannot be retried: it simply does not verify.
  if (sig.size() != 64) return badCode;
  std::optional<Bytes> der = RawSm2ToDer(sig);
  if (!der) return rawFailCode;
  return verify(*der) == 0 ? 0 : badCode;
}

int HandOverLocalCrl() {
  std::string folder = LocalCrlFolder();
  if (folder.empty()) return 0;
  std::string path = folder + kLocalCrlName;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // A missing file is no error; one that exists and cannot be opened is.
    return errno == ENOENT || errno == ENOTDIR ? 0 : SKV_LOCAL_CRL_UNREADABLE;
  }
  Bytes data;
  char buf[1024];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    data.append(buf, n);
    if (n < sizeof buf) {
      if (std::ferror(f)) {
        std::fclose(f);
        VxLog::Printf(g_pLog, VXLOG_ERROR, "[CheckCertificate] local revocation list cannot be read");
        return SKV_LOCAL_CRL_UNREADABLE;
      }
      break;
    }
  }
  std::fclose(f);
  // An empty file holds no list; a length of 0 would hand the library a C text instead.
  if (!data.empty()) AppOpt().SetUserConfig(5, data.data(), static_cast<int>(data.size()));
  return 0;
}

int CheckCertificate(const Bytes& cert) {
  int r = HandOverLocalCrl();
  if (r != 0) return r;
  return CheckKindAndValidate(cert);
}

int CheckSignerCertificate(const char* certId) {
  int r = HandOverLocalCrl();
  if (r != 0) return r;
  unsigned char* out = nullptr;
  int len = 0;
  r = AppOpt().GetKeyCertEx(certId, &out, &len);
  if (r != 0) return r;
  Bytes cert(reinterpret_cast<char*>(out), static_cast<size_t>(len < 0 ? 0 : len));
  std::free(out);
  return CheckKindAndValidate(cert);
}

std::optional<TimeValue> ParseCertTimeText(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c == '-' || c == ':') c = ' ';
  int f[6];
  if (s.size() == 14) {
    f[0] = Digits(s, 0, 4);
    for (int i = 1; i < 6; ++i) f[i] = Digits(s, 4 + 2 * (i - 1), 2);
  } else if (s.size() == 19) {
    if (s[4] != ' ' || s[7] != ' ' || s[10] != ' ' || s[13] != ' ' || s[16] != ' ') return std::nullopt;
    f[0] = Digits(s, 0, 4);
    for (int i = 1; i < 6; ++i) f[i] = Digits(s, 5 + 3 * (i - 1), 2);
  } else {
    return std::nullopt;
  }
  for (int v : f)
    if (v < 0) return std::nullopt;
  std::optional<TimeValue> t = UtcFields(f[0], f[1], f[2], f[3], f[4], f[5]);
  if (!t) return std::nullopt;
  // The certificate library writes wall-clock times at UTC+8.
  return *t - 28800;
}

std::string FormatBeijingTime(TimeValue t) {
  time_t v = static_cast<time_t>(t + 28800);
  std::tm tm{};
  if (!gmtime_r(&v, &tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int CheckCertValidityAt(const Bytes& cert, TimeValue t) {
  std::string text;
  if (CertItem(cert, 11, text) != 0) return SKV_CERT_INFO;
  std::optional<TimeValue> start = ParseCertTimeText(text);
  if (!start) return SKV_TIME_OR_SERIAL;
  if (CertItem(cert, 12, text) != 0) return SKV_CERT_INFO;
  std::optional<TimeValue> end = ParseCertTimeText(text);
  if (!end) return SKV_TIME_OR_SERIAL;
  if (t < *start || t > *end) return SKV_DATE_WINDOW;
  return 0;
}

void RememberTrustChain(const Bytes& data) {
  // A new chain replaces the one before, as it does in the certificate library.
  std::vector<X509Ptr> store;
  struct Install {
    std::vector<X509Ptr>& from;
    ~Install() {
      TrustStore().swap(from);
      ERR_clear_error();  // the readers end on an error entry when the input runs out
    }
  } install{store};
  if (data.empty()) return;
  // PEM: one or more certificates.
  if (data.find("-----BEGIN") != Bytes::npos) {
    BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    if (!bio) return;
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) store.emplace_back(x);
    BIO_free(bio);
    return;
  }
  // DER: a PKCS#7 bundle, or certificates one after another.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  if (PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(data.size()))) {
    STACK_OF(X509)* certs = PKCS7_type_is_signed(p7) && p7->d.sign ? p7->d.sign->cert : nullptr;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
      X509* x = sk_X509_value(certs, i);
      if (X509_up_ref(x) == 1) store.emplace_back(x);
    }
    PKCS7_free(p7);
    return;
  }
  p = reinterpret_cast<const unsigned char*>(data.data());
  const unsigned char* end = p + data.size();
  while (p < end) {
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(end - p));
    if (!x) break;
    store.emplace_back(x);
  }
}

void ForgetTrustChain() { TrustStore().clear(); }

int CheckCrlAt(const Bytes& cert, TimeValue t, const Bytes& crlBytes) {
  X509Ptr x = ParseCert(cert);
  if (!x) return SKV_TIME_OR_SERIAL;
  CrlPtr crl = ParseCrl(crlBytes);
  if (!crl) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[CheckCrlAt] revocation list is not DER");
    return SKV_CRL_EMPTY;
  }
  // The list speaks only for certificates of its own issuer, and only when that issuer signed it.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(x.get())) != 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[CheckCrlAt] revocation list of another issuer");
    return SKV_CRL_EMPTY;
  }
  if (!SignedByKnownIssuer(crlBytes, crl.get())) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[CheckCrlAt] revocation list signature not verified by its issuer");
    return SKV_CRL_EMPTY;
  }
  return FindRevokedBefore(crl.get(), X509_get0_serialNumber(x.get()), t);
}

}  // namespace zeph

using namespace zeph;

namespace {

// Seal signatures found good in this process, by the SHA-256 of certificate, signed bytes and
// signature value (each preceded by its length, so that no two triples share a key).
class GoodSealSignatures {
 public:
  static GoodSealSignatures& Get() {
    static GoodSealSignatures* known = new GoodSealSignatures;
    return *known;
  }
  static std::string Key(const Bytes& cert, const Bytes& data, const Bytes& sig) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
    for (const Bytes* part : {&cert, &data, &sig}) {
      const uint64_t n = part->size();
      ok = ok && EVP_DigestUpdate(md, &n, sizeof n) == 1 && EVP_DigestUpdate(md, part->data(), part->size()) == 1;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(md, out, &len) == 1;
    EVP_MD_CTX_free(md);
    return ok ? std::string(reinterpret_cast<const char*>(out), len) : std::string();
  }
  bool Has(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.count(key) != 0;
  }
  void Add(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.size() >= 256) keys_.clear();
    keys_.insert(key);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

// The current seal object with the seal loaded again; null when there is no object.
ISESeal* Reload(const char* seal, int sealLen, int& loadResult) {
  ISESeal* obj = CurrentSeal();
  if (!obj) return nullptr;
  loadResult = obj->LoadSeal(ArgBytes(seal, sealLen));
  return obj;
}

struct SealProps {
  int type = 0, certListType = 0;
  Bytes name;
  std::vector<Bytes> list;
  TimeValue createDate = 0, validStart = 0, validEnd = 0;
};

int ReadProps(ISESeal* obj, SealProps& p) {
  return obj->GetProperty(p.type, p.name, p.certListType, p.list, p.createDate, p.validStart, p.validEnd);
}

// The checks below read the seal the object holds: the single exports load it first, the
// whole verification once for all of them.
int CheckSealSignOf(ISESeal* obj) {
  Bytes signedBytes, cert, alg, value;
  // The maker signed the bytes as they stand in the seal, not a re-encoding of them.
  bool have = obj->GetLoadedSealSignedBytes(signedBytes) == 0 && obj->GetSignInfo(cert, alg, value) == 0;
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  if (!have) return SKV_SEAL_SIGN_INVALID;
  // A seal is made once and checked again with every signature made with it; whether its
  // maker's signature holds depends on these three byte strings alone, so a good answer is
  // remembered by them. The certificate and time checks of the seal still run every time.
  const std::string key = GoodSealSignatures::Key(cert, signedBytes, value);
  if (!key.empty() && GoodSealSignatures::Get().Has(key)) return 0;
  r = VerifyWithRetry(cert, signedBytes, value, SKV_RAW_TO_DER, SKV_SEAL_SIGN_INVALID);
  if (r == 0 && !key.empty()) GoodSealSignatures::Get().Add(key);
  return r;
}

int CheckSealCertOf(ISESeal* obj) {
  Bytes cert, alg, value;
  SealProps p;
  obj->GetSignInfo(cert, alg, value);
  ReadProps(obj, p);
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  r = CheckCertificate(cert);
  if (r == SKV_CERT_VALIDITY) return CheckCertValidityAt(cert, p.createDate);
  if (r == SKV_REVOCATION_UNSETTLED) {
    const Bytes& crl = Config().sealMakerCrl;
    if (crl.empty()) return SKV_CRL_EMPTY;
    int r2 = CheckCrlAt(cert, p.createDate, crl);
    if (r2 != 0) return r2;
    return CheckCertValidityAt(cert, p.createDate);
  }
  if (r == 0) return CheckCertValidityAt(cert, p.createDate);
  return r;
}

int CheckSealDateOf(ISESeal* obj, int load) {
  SealProps p;
  ReadProps(obj, p);
  TimeValue now = static_cast<TimeValue>(std::time(nullptr));
  if (now < p.validStart || now > p.validEnd) return SKV_DATE_WINDOW;
  return load;
}

// Each check's own answer for an exception inside it, as its export gives it.
template <typename Check>
int Guarded(int failCode, Check check) {
  try {
    return check();
  } catch (...) {
    return failCode;
  }
}

int CheckSealSign(const char* seal, int sealLen) {
  int load = 0;
  ISESeal* obj = Reload(seal, sealLen, load);
  return obj ? CheckSealSignOf(obj) : SKV_LOAD_FORMAT;
}

int CheckSealCert(const char* seal, int sealLen) {
  int load = 0;
  ISESeal* obj = Reload(seal, sealLen, load);
  return obj ? CheckSealCertOf(obj) : SKV_LOAD_FORMAT;
}

int CheckSealDate(const char* seal, int sealLen) {
  int load = 0;
  ISESeal* obj = Reload(seal, sealLen, load);
  return obj ? CheckSealDateOf(obj, load) : SKV_LOAD_FORMAT;
}

}  // namespace

SKV_API int SKV_Check_SESeal_Format(const char* seal, int sealLen) {
  try {
    int load = 0;
    if (!Reload(seal, sealLen, load)) return SKV_LOAD_FORMAT;
    return load;
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Check_SESeal_Sign(const char* seal, int sealLen) {
  try {
    return CheckSealSign(seal, sealLen);
  } catch (...) {
    return SKV_SEAL_SIGN_INVALID;
  }
}

SKV_API int SKV_Check_SESeal_Cert(const char* seal, int sealLen) {
  try {
    return CheckSealCert(seal, sealLen);
  } catch (...) {
    return SKV_CERT_REJECTED;
  }
}

SKV_API int SKV_Check_SESeal_Date(const char* seal, int sealLen) {
  try {
    return CheckSealDate(seal, sealLen);
  } catch (...) {
    return SKV_DATE_WINDOW;
  }
}

SKV_API int SKV_Verify_SESeal(const char* seal, int sealLen) {
  try {
    int version = 0;
    if (DetectVersion(ArgBytes(seal, sealLen), 0, version) != 0) return SKV_NO_ENCODING;
    // The detection left the seal loaded (its load answered 0): the format, signature,
    // certificate and date checks read that object instead of decoding the seal four times more.
    ISESeal* obj = CurrentSeal();
    if (!obj) return SKV_LOAD_FORMAT;
    int r = Guarded(SKV_SEAL_SIGN_INVALID, [&] { return CheckSealSignOf(obj); });
    if (r != 0) return r;
    if (Guarded(SKV_CERT_REJECTED, [&] { return CheckSealCertOf(obj); }) != 0) return SKV_SEAL_CERT_INVALID;
    if (Guarded(SKV_DATE_WINDOW, [&] { return CheckSealDateOf(obj, 0); }) != 0) return SKV_DATE_WINDOW;
    return 0;
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Check_CRL_Time(const char* crl, int crlLen, const char* serial, int serialLen, const char* time,
                               int timeLen) {
  try {
    const Bytes crlBytes = ArgBytes(crl, crlLen);
    CrlPtr list = ParseCrl(crlBytes);
    if (!list) return SKV_TIME_OR_SERIAL;
    // A list whose signature cannot be checked cannot say that a serial is not revoked.
    if (!SignedByKnownIssuer(crlBytes, list.get())) {
      VxLog::Printf(g_pLog, VXLOG_ERROR, "[SKV_Check_CRL_Time] revocation list not signed by a known issuer");
      return SKV_TIME_OR_SERIAL;
    }
    std::optional<TimeValue> t = ParseCertTimeText(ArgBytes(time, timeLen));
    if (!t) return SKV_TIME_OR_SERIAL;
    // The serial is hexadecimal text; it is compared as the integer it names.
    Bytes text = ArgBytes(serial, serialLen);
    if (text.empty() || text.size() > 128) return SKV_TIME_OR_SERIAL;
    for (char c : text)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return SKV_TIME_OR_SERIAL;
    BIGNUM* bn = nullptr;
    if (BN_hex2bn(&bn, text.c_str()) != static_cast<int>(text.size()) || !bn) {
      BN_free(bn);
      return SKV_TIME_OR_SERIAL;
    }
    ASN1_INTEGER* wanted = BN_to_ASN1_INTEGER(bn, nullptr);
    BN_free(bn);
    if (!wanted) return SKV_TIME_OR_SERIAL;
    int r = FindRevokedBefore(list.get(), wanted, *t);
    ASN1_INTEGER_free(wanted);
    return r;
  } catch (...) {
    return SKV_TIME_OR_SERIAL;
  }
}
