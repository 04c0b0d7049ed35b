// Nuv certificate library stand-in over OpenSSL and the soft certificate device.
//
// Answers: 0 success; the codes below otherwise. Buffers work in two calls: without a buffer
// the length is reported; with one, *len is its capacity and receives the length written.
//
// Certificate items of SOF_GetCertInfo (texts, NUL-terminated):
//   1 version ("1".."3"), 2 serial number (upper-case hex of the DER INTEGER content),
//   3 signature algorithm (sha1RSA, sha256RSA, SM2_SM3, ...), 4-10 issuer C O OU ST CN L E,
//   11 / 12 start / end of validity as the 14 digits YYYYMMDDhhmmss in Beijing time (+08:00,
//   the offset the seal formats use), 13-19 subject C O OU ST CN L E, 20 public key
//   (Base64 of the SM2 point or the PKCS#1 RSA key), 21 key type ("RSA" / "SM2"), 23 key usage class
//   ("1" encryption only, "2" signing only, "3" signing and encryption or not restricted).
//
// SOF_ValidateCert: 0 valid; -1 not issued by a trusted certificate (trust chain given by
// SetUserConfig item 6, plus the device's roots) or unreadable; -2 outside its validity now;
// -6 listed in the revocation list given by SetUserConfig item 5 (or that list does not
// belong to the issuer); -3 the certificate names a CRL distribution point but no list has
// been given.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "NuvOpt.h"
#include "softdevice.h"

namespace sd = vemo::softdev;

// C linkage keeps the names unmangled so that they can be looked up by name, and default
// visibility exports them even from a library built with hidden symbols.
#define NUV_API extern "C" __attribute__((visibility("default")))

namespace {

// An unscoped enum over int, so that the int functions can return these without a cast.
// nuv_certext.cpp repeats four of the values as its own constants, so a change here must be made
// there too. SOF_ValidateCert answers with its own small negative numbers instead.
enum NuvCode : int {
  NUV_OK = 0,
  NUV_ERR_UNKNOWN = 0x0B000001,
  NUV_ERR_NOT_SUPPORTED = 0x0B000002,
  NUV_ERR_PARAM = 0x0B000005,
  NUV_ERR_NO_DEVICE = 0x0B000006,
  NUV_ERR_NOT_FOUND = 0x0B000007,
  NUV_ERR_NOT_LOGGED_IN = 0x0B000008,
  NUV_ERR_BUFFER_SMALL = 0x0B000009,
  NUV_ERR_BAD_CERT = 0x0B00000A,
  NUV_ERR_VERIFY = 0x0B00000B,
  NUV_ERR_SIGN = 0x0B00000C,
  NUV_ERR_PIN = 0x0B00000D,
  NUV_ERR_ALGORITHM = 0x0B00000E,
  NUV_ERR_IO = 0x0B00000F,
};

const unsigned char kDefaultId[] = "1234567812345678";

// The state behind the opaque pointer that callers pass to each function. SOF_Initialize creates
// it and SOF_Finalize deletes it, along with the trust chain, the revocation list and a signature
// still waiting for delivery.
struct Context {
  sd::Device device;
  bool hasDevice = false;
  // 0 allows either key type; 0x10004 limits SOF_SignData to RSA certificates and 0x20101 to SM2
  // ones.
  int signMethod = 0;
  std::vector<sd::X509Ptr> trust;
  // Null until SetUserConfig item 5 supplies a list; SOF_ValidateCert takes its revocation branch
  // only when this is set.
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl{nullptr, X509_CRL_free};
  // The signature made by a length query, delivered by the call with the buffer.
  std::string pendingKey;
  // Belongs to the request recorded in pendingKey; the two are set together and cleared together.
  sd::Bytes pendingSig;
};

// A plain cast without a check: the pointer must be null or come from SOF_Initialize and not yet
// have been finalized.
Context* Ctx(void* c) { return static_cast<Context*>(c); }

// Copies bytes into a caller's buffer under the two-call convention.
int Deliver(const void* data, size_t n, unsigned char* out, int* outLen, bool nulTerminate = false) {
  if (!outLen) return NUV_ERR_PARAM;
  if (!out) {
    *outLen = static_cast<int>(n);
    return 0;
  }
  // The terminator counts toward the capacity but not toward the length written: a 5-byte text
  // needs *outLen of at least 6 and leaves it at 5.
  size_t need = n + (nulTerminate ? 1 : 0);
  // The sign is tested before the cast, because a negative int would turn into a huge size_t and
  // pass the comparison. On this error neither the buffer nor *outLen is changed.
  if (*outLen < 0 || static_cast<size_t>(*outLen) < need) return NUV_ERR_BUFFER_SMALL;
  if (n) std::memcpy(out, data, n);
  if (nulTerminate) out[n] = 0;
  *outLen = static_cast<int>(n);
  return 0;
}

sd::X509Ptr ParseCert(const unsigned char* p, int n) {
  if (!p || n <= 0) return nullptr;
  return sd::parse_cert(p, static_cast<size_t>(n));
}

std::string NamePart(X509_NAME* name, int nid) {
  // The search starts before the first entry and stops at the first match, so of two OU entries
  // only the first is given. A missing part gives an empty text, not an error.
  int idx = X509_NAME_get_index_by_NID(name, nid, -1);
  if (idx < 0) return {};
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
  unsigned char* utf8 = nullptr;
  // OpenSSL converts whatever string type the entry has into a newly allocated UTF-8 buffer, which
  // must be released with OPENSSL_free after the copy.
  int len = ASN1_STRING_to_UTF8(&utf8, s);
  if (len < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  return out;
}

// 14 digits in Beijing time.
std::string ValidityText(const ASN1_TIME* t) {
  struct tm tm {};
  if (!ASN1_TIME_to_tm(t, &tm)) return {};
  // timegm reads the fields as UTC; shifting by eight hours and formatting with gmtime_r keeps the
  // host's own time zone out of the result. 2024-12-31 20:00:00 UTC becomes 20250101040000.
  time_t utc = timegm(&tm) + 8 * 3600;
  struct tm b {};
  gmtime_r(&utc, &b);
  char buf[32];
  snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour,
           b.tm_min, b.tm_sec);
  return buf;
}

std::string SignatureAlgorithmText(X509* x) {
  int nid = X509_get_signature_nid(x);
  switch (nid) {
    case NID_sha1WithRSAEncryption: return "sha1RSA";
    case NID_md5WithRSAEncryption: return "md5RSA";
    case NID_sha256WithRSAEncryption: return "sha256RSA";
    case NID_sha384WithRSAEncryption: return "sha384RSA";
    case NID_sha512WithRSAEncryption: return "sha512RSA";
    case NID_SM2_with_SM3: return "SM2_SM3";
    default: {
      char buf[128];
      // The final 1 asks for the dotted number instead of a name, so an algorithm outside the list
      // above is reported by its identifier.
      OBJ_obj2txt(buf, sizeof buf, OBJ_nid2obj(nid), 1);
      return buf;
    }
  }
}

// Writes one certificate item as text. False means that the item number is unknown or the value
// could not be produced, and SOF_GetCertInfo turns either into NUV_ERR_NOT_SUPPORTED. An absent
// name part still counts as success, with empty text.
bool CertItem(X509* x, int item, std::string& out) {
  // The order is that of the item numbers and serves both ranges: item 4 and item 13 both take
  // index 0 (country), while item 8 and item 17 take index 4 (common name). Reordering the table
  // would change what callers receive.
  static const int kNameNids[] = {NID_countryName,         NID_organizationName, NID_organizationalUnitName,
                                  NID_stateOrProvinceName, NID_commonName,       NID_localityName,
                                  NID_pkcs9_emailAddress};
  if (item >= 4 && item <= 10) {
    out = NamePart(X509_get_issuer_name(x), kNameNids[item - 4]);
    return true;
  }
  if (item >= 13 && item <= 19) {
    out = NamePart(X509_get_subject_name(x), kNameNids[item - 13]);
    return true;
  }
  switch (item) {
    // X.509 stores the version counting from zero, so a v3 certificate holds 2 and gives "3".
    case 1: out = std::to_string(X509_get_version(x) + 1); return true;
    case 2: {
      const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
      // The content octets of the DER INTEGER (a leading 00 kept).
      unsigned char* der = nullptr;
      int len = i2d_ASN1_INTEGER(serial, &der);
      // Tag and length alone take two bytes, so a result this short has no content to print.
      if (len <= 2) {
        OPENSSL_free(der);
        return false;
      }
      const unsigned char* p = der;
      long clen = 0;
      int tag = 0, cls = 0;
      // Moves p past the tag and length and sets clen to the content size. Serial 128 is encoded
      // as 02 02 00 80, so p ends at the 00 and the text becomes "0080". der keeps the start of
      // the allocation for the release below.
      ASN1_get_object(&p, &clen, &tag, &cls, len);
      static const char kHex[] = "0123456789ABCDEF";
      out.clear();
      for (long i = 0; i < clen; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
      }
      OPENSSL_free(der);
      return true;
    }
    case 3: out = SignatureAlgorithmText(x); return true;
    // An unreadable time leaves the text empty, which is reported as a failure here, unlike an
    // empty name part.
    case 11: out = ValidityText(X509_get0_notBefore(x)); return !out.empty();
    case 12: out = ValidityText(X509_get0_notAfter(x)); return !out.empty();
    case 20: {
      // The bare key: an SM2 key's 65-byte point (04 X Y), an RSA key's PKCS#1 RSAPublicKey.
      unsigned char* der = nullptr;
      int len = i2d_PublicKey(X509_get0_pubkey(x), &der);
      if (len <= 0) return false;
      out = sd::base64(der, static_cast<size_t>(len));
      OPENSSL_free(der);
      return true;
    }
    case 21: out = sd::type_text(sd::cert_type(x)); return true;
    case 23: {
      uint32_t ku = X509_get_key_usage(x);
      // OpenSSL returns this value when the certificate has no key usage extension, which means
      // its use is not restricted.
      if (ku == UINT32_MAX) {
        out = "3";
        return true;
      }
      bool sign = ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION);
      bool enc = ku & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT);
      // For example, digitalSignature with keyEncipherment gives "3", and nonRepudiation alone
      // gives "2".
      out = sign && enc ? "3" : sign ? "2" : "1";
      return true;
    }
    default: return false;
  }
}

// GM/T 0009 Z value of an SM2 public key for a signer identity.
bool Sm2Z(X509* cert, const unsigned char* id, size_t idLen, sd::Bytes& z) {
  EVP_PKEY* pub = cert ? X509_get0_pubkey(cert) : nullptr;
  // The identity's length in bits must fit the two bytes written below: 8191 bytes are 65528 bits,
  // while 8192 would be 65536 and overflow them.
  if (sd::key_type(pub) != sd::KeyType::Sm2 || idLen > 8191) return false;
  unsigned char point[65];
  size_t plen = 0;
  // Only the uncompressed form passes: the byte 04 followed by 32 bytes each of X and Y. The copy
  // below relies on those fixed positions.
  if (!EVP_PKEY_get_octet_string_param(pub, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &plen) || plen != 65)
    return false;
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX* bc = BN_CTX_new();
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
  unsigned char gen[65];
  bool ok = g && bc && p && a && b && EC_GROUP_get_curve(g, p, a, b, bc) &&
            EC_POINT_point2oct(g, EC_GROUP_get0_generator(g), POINT_CONVERSION_UNCOMPRESSED, gen, sizeof gen, bc) ==
                65;
  if (ok) {
    // The digest input has a fixed order: bit length of the identity, the identity, curve
    // parameters a and b, the generator's X and Y, then the key's X and Y. Both signer and
    // verifier must build exactly these bytes, or their digests differ.
    sd::Bytes in;
    size_t bits = idLen * 8;
    // High byte first: the usual 16-byte identity has 128 bits and is written as 00 80.
    in.push_back(static_cast<uint8_t>(bits >> 8));
    in.push_back(static_cast<uint8_t>(bits & 0xff));
    in.insert(in.end(), id, id + idLen);
    unsigned char buf[32];
    // Padding on the left to 32 bytes keeps leading zeros, which a plain conversion would drop and
    // so shift everything after them.
    BN_bn2binpad(a, buf, 32);
    in.insert(in.end(), buf, buf + 32);
    BN_bn2binpad(b, buf, 32);
    in.insert(in.end(), buf, buf + 32);
    // Starting at offset 1 leaves out the 04 that marks an uncompressed point; the same holds for
    // the key's point below.
    in.insert(in.end(), gen + 1, gen + 65);
    in.insert(in.end(), point + 1, point + 65);
    ok = sd::digest_data(EVP_sm3(), in.data(), in.size(), z);
  }
  // These release functions accept null, so this one path also serves when only some of the
  // allocations succeeded.
  BN_free(p);
  BN_free(a);
  BN_free(b);
  BN_CTX_free(bc);
  EC_GROUP_free(g);
  return ok;
}

// Null for a number outside the list, which StartHash reports as NUV_ERR_ALGORITHM.
const EVP_MD* HashMd(int algorithm) {
  switch (algorithm) {
    case 1: return EVP_sm3();
    case 2: return EVP_sha1();
    case 4: return EVP_sha256();
    default: return nullptr;
  }
}

// Starts a digest; for SM3 with an SM2 certificate and an identity, Z goes in first.
int StartHash(EVP_MD_CTX* md, int algorithm, const unsigned char* cert, int certLen, const unsigned char* id,
              int idLen) {
  const EVP_MD* type = HashMd(algorithm);
  if (!type) return NUV_ERR_ALGORITHM;
  if (EVP_DigestInit_ex(md, type, nullptr) != 1) return NUV_ERR_UNKNOWN;
  // Without a certificate or an identity the result is plain SM3 of the data, not an error. The
  // other algorithms never look at the certificate.
  if (algorithm == 1 && cert && certLen > 0 && id && idLen > 0) {
    sd::X509Ptr x = ParseCert(cert, certLen);
    if (!x) return NUV_ERR_BAD_CERT;
    // A readable certificate with another key type adds nothing to the digest; one that cannot be
    // parsed is an error.
    if (sd::cert_type(x.get()) == sd::KeyType::Sm2) {
      sd::Bytes z;
      if (!Sm2Z(x.get(), id, static_cast<size_t>(idLen), z)) return NUV_ERR_BAD_CERT;
      // Z has to go in before any data, since the SM2 signing digest is SM3 over Z followed by the
      // message.
      EVP_DigestUpdate(md, z.data(), z.size());
    }
  }
  return 0;
}

// Finalizing uses up the digest context even when the caller only asks for the length. A length
// query therefore does the complete hashing, and the call with the buffer does it again; for
// SOF_HashFile the file is read twice.
int FinishHash(EVP_MD_CTX* md, unsigned char* digest, int* digestLen) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(md, buf, &n) != 1) return NUV_ERR_UNKNOWN;
  return Deliver(buf, n, digest, digestLen);
}

// A raw 64-byte SM2 value as DER.
bool RawSm2ToDer(const unsigned char* sig, sd::Bytes& der) {
  // The input must hold 64 bytes, r and then s, each 32 bytes with the high byte first. DER adds a
  // 00 before a number whose top bit is set, so two such halves become 72 bytes: two INTEGERs of
  // 35 bytes behind a 2-byte header.
  ECDSA_SIG* s = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(sig, 32, nullptr);
  BIGNUM* ss = BN_bin2bn(sig + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes over r and ss only when it succeeds. On failure they are still owned here
  // and are released one by one; afterwards ECDSA_SIG_free releases them with s.
  if (!s || !r || !ss || !ECDSA_SIG_set0(s, r, ss)) {
    BN_free(r);
    BN_free(ss);
    ECDSA_SIG_free(s);
    return false;
  }
  unsigned char* out = nullptr;
  int len = i2d_ECDSA_SIG(s, &out);
  ECDSA_SIG_free(s);
  if (len <= 0) return false;
  der.assign(out, out + len);
  OPENSSL_free(out);
  return true;
}

bool InTrust(Context* c, X509* x) {
  // Trusted: the certificate itself is in the chain given, or it chains to it or to the
  // device's roots.
  for (auto& t : c->trust)
    if (X509_cmp(t.get(), x) == 0) return true;
  // The roots are shared, not copied: a copy decodes the certificate and its key again.
  auto shared = [](X509* r) {
    // Each X509Ptr gives up one reference when destroyed, so the temporary list needs references
    // of its own; otherwise its end would release certificates that the context and device still
    // hold.
    X509_up_ref(r);
    return sd::X509Ptr(r);
  };
  std::vector<sd::X509Ptr> roots;
  for (auto& t : c->trust) roots.push_back(shared(t.get()));
  if (c->hasDevice)
    for (auto& r : c->device.roots()) roots.push_back(shared(r.get()));
  // With nothing to chain to, the answer is no, without running the chain check.
  return !roots.empty() && sd::check_chain(x, roots) == sd::kOk;
}

// A host without a PIN dialog names a file holding the device PIN ($VEMO_NUV_PIN_FILE); it is
// read only when it belongs to the user and is closed to everyone else (mode 0600 or
// stricter), and the PIN is kept only as long as the login takes.
int LoginFromPinFile(Context* c) {
  // Answers 0 after a login. An unset or empty variable and a file that fails the checks all give
  // NUV_ERR_NOT_LOGGED_IN, while a PIN that the device refuses gives NUV_ERR_PIN.
  const char* path = std::getenv("VEMO_NUV_PIN_FILE");
  if (!path || !*path) return NUV_ERR_NOT_LOGGED_IN;
  struct stat st {};
  // The mask 077 covers the group and other permission bits: 0600 leaves 0 and passes, 0640 leaves
  // 040 and is refused.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    return NUV_ERR_NOT_LOGGED_IN;
  std::string pin;
  {
    std::ifstream f(path, std::ios::binary);
    // Only the first line is the PIN. getline drops the line feed, and the loop below removes a
    // carriage return left by a CRLF ending.
    std::getline(f, pin);
  }
  while (!pin.empty() && (pin.back() == '\r' || pin.back() == '\n')) pin.pop_back();
  int r = c->device.login(pin);
  // Runs after the login whatever its result, and overwrites the characters before the string
  // releases its memory.
  OPENSSL_cleanse(pin.data(), pin.size());
  return r == sd::kOk ? 0 : NUV_ERR_PIN;
}

// X509_CRL_verify sets no signer identity, so SM2-signed lists (whose digest includes the
// identity) never verify through it: those are checked over the list's to-be-signed bytes
// with the default identity.
bool CrlVerifies(X509_CRL* crl, EVP_PKEY* key) {
  if (!key) return false;
  // An SM2 key can report its type either as "SM2" or as "EC" with the SM2 group. Both forms must
  // take the path with the identity; every other key goes to X509_CRL_verify.
  if (!EVP_PKEY_is_a(key, "SM2")) {
    char group[32] = {};
    size_t n = 0;
    if (!EVP_PKEY_is_a(key, "EC") || EVP_PKEY_get_group_name(key, group, sizeof group, &n) != 1 ||
        std::string(group) != "SM2")
      return X509_CRL_verify(crl, key) == 1;
  }
  if (X509_CRL_get_signature_nid(crl) != NID_SM2_with_SM3) return false;
  const ASN1_BIT_STRING* sig = nullptr;
  const X509_ALGOR* alg = nullptr;
  X509_CRL_get0_signature(crl, &sig, &alg);
  unsigned char* tbs = nullptr;
  // Encodes the list's to-be-signed part into a new buffer, released at the end; a length of zero
  // or less leaves ok false.
  int tbsLen = i2d_re_X509_CRL_tbs(crl, &tbs);
  bool ok = false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  // The identity must be in the key context before the verification starts, because it goes into
  // the digest ahead of the list's bytes.
  if (sig && tbsLen > 0 && md && pctx && EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16) == 1) {
    // The digest context only borrows pctx, which is why it is released separately below.
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    ok = EVP_DigestVerifyInit_ex(md, nullptr, "SM3", nullptr, nullptr, key, nullptr) == 1 &&
         EVP_DigestVerify(md, sig->data, static_cast<size_t>(sig->length), tbs, static_cast<size_t>(tbsLen)) == 1;
  }
  EVP_MD_CTX_free(md);
  EVP_PKEY_CTX_free(pctx);
  OPENSSL_free(tbs);
  return ok;
}

// Looks only at whether the extension is present; the addresses in it are neither read nor
// fetched.
bool HasCrlDistributionPoint(X509* x) {
  return X509_get_ext_by_NID(x, NID_crl_distribution_points, -1) >= 0;
}

}  // namespace

// ------------------------------------------------------------------ library

NUV_API int SOF_Initialize(void** context) {
  if (!context) return NUV_ERR_PARAM;
  auto* c = new (std::nothrow) Context;
  // A failed allocation comes back as an error code, because the nothrow form returns null and no
  // exception has to cross the C interface.
  if (!c) return NUV_ERR_UNKNOWN;
  std::string folder = sd::default_folder();
  // A missing or unopenable device is not an error: hashing, verification and certificate queries
  // work without it, and functions that need it answer NUV_ERR_NO_DEVICE.
  if (!folder.empty()) c->hasDevice = c->device.open(folder) == sd::kOk;
  *context = c;
  return 0;
}

NUV_API int SOF_InitializeEx(void** context, const char*) {
  (void)context;
  return NUV_ERR_NOT_SUPPORTED;
}

NUV_API int SOF_Finalize(void* context) {
  // Deleting null does nothing, so a null context also gives success. The pointer must not be used
  // again after this.
  delete Ctx(context);
  return 0;
}

// The second argument is ignored: the PIN logs in to the device as a whole, not to one
// certificate.
NUV_API int SOF_Login(void* context, const char*, const char* pin) {
  Context* c = Ctx(context);
  if (!c || !pin) return NUV_ERR_PARAM;
  if (!c->hasDevice) return NUV_ERR_NO_DEVICE;
  return c->device.login(pin) == sd::kOk ? 0 : NUV_ERR_PIN;
}

NUV_API int SOF_Logout(void* context) {
  Context* c = Ctx(context);
  if (!c) return NUV_ERR_PARAM;
  if (c->hasDevice) c->device.logout();
  return 0;
}

NUV_API int SOF_GetUserList(void* context, char* out, int* outLen) {
  Context* c = Ctx(context);
  if (!c) return NUV_ERR_PARAM;
  if (!c->hasDevice) return NUV_ERR_NO_DEVICE;
  // Each entry ends with "&&&", the last one included, so two certificates give
  // "c1||First&&&c2||Second&&&". A device without certificates gives an empty text.
  std::string list;
  for (const auto& cert : c->device.certificates())
    list += cert.id + "||" + NamePart(X509_get_subject_name(cert.cert.get()), NID_commonName) + "&&&";
  return Deliver(list.data(), list.size(), reinterpret_cast<unsigned char*>(out), outLen, true);
}

NUV_API int SOF_ExportUserCert(void* context, const char* certId, unsigned char* out, int* outLen) {
  Context* c = Ctx(context);
  if (!c || !certId) return NUV_ERR_PARAM;
  if (!c->hasDevice) return NUV_ERR_NO_DEVICE;
  const sd::Certificate* cert = c->device.find_cert(certId);
  if (!cert) return NUV_ERR_NOT_FOUND;
  return Deliver(cert->der.data(), cert->der.size(), out, outLen);
}

NUV_API int SOF_GetCertInfo(void* context, const unsigned char* cert, int certLen, int item, char* out, int* outLen) {
  if (!context) return NUV_ERR_PARAM;
  sd::X509Ptr x = ParseCert(cert, certLen);
  if (!x) return NUV_ERR_BAD_CERT;
  std::string text;
  if (!CertItem(x.get(), item, text)) return NUV_ERR_NOT_SUPPORTED;
  return Deliver(text.data(), text.size(), reinterpret_cast<unsigned char*>(out), outLen, true);
}

NUV_API int SOF_HashData(void* context, int algorithm, const unsigned char* data, int dataLen,
                         const unsigned char* cert, int certLen, const unsigned char* id, int idLen,
                         unsigned char* digest, int* digestLen) {
  // Null data is accepted with length 0, which hashes an empty message.
  if (!context || (dataLen > 0 && !data) || dataLen < 0) return NUV_ERR_PARAM;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  int r = md ? StartHash(md, algorithm, cert, certLen, id, idLen) : NUV_ERR_UNKNOWN;
  // r holds the first error and the later steps run only while it is 0, so the context is released
  // at one place.
  if (r == 0 && dataLen > 0 && EVP_DigestUpdate(md, data, static_cast<size_t>(dataLen)) != 1) r = NUV_ERR_UNKNOWN;
  if (r == 0) r = FinishHash(md, digest, digestLen);
  EVP_MD_CTX_free(md);
  return r;
}

NUV_API int SOF_HashFile(void* context, int algorithm, const char* path, const unsigned char* cert, int certLen,
                         const unsigned char* id, int idLen, unsigned char* digest, int* digestLen) {
  if (!context || !path) return NUV_ERR_PARAM;
  std::ifstream f(path, std::ios::binary);
  if (!f) return NUV_ERR_IO;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  int r = md ? StartHash(md, algorithm, cert, certLen, id, idLen) : NUV_ERR_UNKNOWN;
  std::vector<char> buf(1 << 16);
  // The last read usually comes up short and ends the stream, but gcount still tells how much
  // arrived, and it is hashed before the loop tests f again. A file of 100000 bytes goes in as
  // 65536 and then 34464.
  while (r == 0 && f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (f.gcount() > 0 && EVP_DigestUpdate(md, buf.data(), static_cast<size_t>(f.gcount())) != 1)
      r = NUV_ERR_UNKNOWN;
  }
  // Reaching the end of the file also stops the loop; only bad() shows a real read error, which
  // must not produce a digest of half a file.
  if (r == 0 && f.bad()) r = NUV_ERR_IO;
  if (r == 0) r = FinishHash(md, digest, digestLen);
  EVP_MD_CTX_free(md);
  return r;
}

NUV_API int SOF_VerifySignedData(void* context, const unsigned char* cert, int certLen, const unsigned char* data,
                                 int dataLen, const unsigned char* sig, int sigLen) {
  if (!context || !sig || sigLen <= 0 || dataLen < 0 || (dataLen > 0 && !data)) return NUV_ERR_PARAM;
  sd::X509Ptr x = ParseCert(cert, certLen);
  if (!x) return NUV_ERR_BAD_CERT;
  EVP_PKEY* pub = X509_get0_pubkey(x.get());
  sd::Bytes der(sig, sig + sigLen);
  // An SM2 signature of exactly 64 bytes is taken as raw r and s and converted, replacing the copy
  // in der. Any other length, and any other key type, is passed on as it came.
  if (sd::key_type(pub) == sd::KeyType::Sm2 && sigLen == 64 && !RawSm2ToDer(sig, der)) return NUV_ERR_VERIFY;
  static const unsigned char kEmpty = 0;
  // Empty data may arrive as a null pointer, so a valid address with length 0 is passed in its
  // place.
  int r = sd::verify_raw(pub, data ? data : &kEmpty, static_cast<size_t>(dataLen), der.data(), der.size());
  return r == sd::kOk ? 0 : NUV_ERR_VERIFY;
}

NUV_API int SOF_SetSignMethod(void* context, int method) {
  Context* c = Ctx(context);
  if (!c) return NUV_ERR_PARAM;
  // A refused value leaves the earlier setting in place. Whether the method suits a certificate is
  // decided later, in SOF_SignData.
  if (method != 0 && method != 0x10004 && method != 0x20101) return NUV_ERR_ALGORITHM;
  c->signMethod = method;
  return 0;
}

NUV_API int SOF_GetSignMethod(void* context, int* method) {
  Context* c = Ctx(context);
  if (!c || !method) return NUV_ERR_PARAM;
  *method = c->signMethod;
  return 0;
}

NUV_API int SOF_SignData(void* context, const char* certId, const unsigned char* data, int dataLen,
                         unsigned char* out, int* outLen) {
  Context* c = Ctx(context);
  if (!c || !certId || !outLen || dataLen < 0 || (dataLen > 0 && !data)) return NUV_ERR_PARAM;
  if (!c->hasDevice) return NUV_ERR_NO_DEVICE;
  const sd::Certificate* cert = c->device.find_cert(certId);
  if (!cert) return NUV_ERR_NOT_FOUND;
  if (!c->device.logged_in()) {
    // This can already happen during a length query, since that call makes the signature.
    if (int r = LoginFromPinFile(c)) return r;
  }
  EVP_PKEY* key = c->device.key(certId);
  if (!key) return NUV_ERR_NOT_LOGGED_IN;
  // Checked before the stored signature is used, so a method changed between the two calls still
  // applies.
  if ((c->signMethod == 0x10004 && cert->type != sd::KeyType::Rsa) ||
      (c->signMethod == 0x20101 && cert->type != sd::KeyType::Sm2))
    return NUV_ERR_ALGORITHM;
  std::string request(certId);
  // The NUL keeps identifier and data apart: without it, "ab" with data "c" would look like "a"
  // with data "bc".
  request += '\0';
  request.append(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const unsigned char*>("")),
                 static_cast<size_t>(dataLen));
  // SM2 signatures contain a random value and their DER length can vary, so signing again could
  // give a size other than the one just reported. A repeated request therefore gets the stored
  // signature, and a different one replaces it.
  if (c->pendingKey != request || c->pendingSig.empty()) {
    sd::Bytes sig;
    static const unsigned char kEmpty = 0;
    if (sd::sign_raw(key, data ? data : &kEmpty, static_cast<size_t>(dataLen), sig) != sd::kOk || sig.empty())
      return NUV_ERR_SIGN;
    c->pendingKey = request;
    c->pendingSig = std::move(sig);
  }
  int r = Deliver(c->pendingSig.data(), c->pendingSig.size(), out, outLen);
  // Only a completed delivery clears the store. After a length query or NUV_ERR_BUFFER_SMALL the
  // same signature stays ready for the next try, while the same request after a delivery signs
  // anew.
  if (out && r == 0) {
    c->pendingKey.clear();
    c->pendingSig.clear();
  }
  return r;
}

NUV_API int SOF_ValidateCert(void* context, const unsigned char* cert, int certLen) {
  Context* c = Ctx(context);
  if (!c) return -1;
  sd::X509Ptr x = ParseCert(cert, certLen);
  if (!x) return -1;
  // The order of the checks decides the answer: a certificate that is both expired and untrusted
  // gives -2, because trust is looked at afterwards.
  if (sd::check_validity(x.get(), static_cast<long long>(time(nullptr))) != sd::kOk) return -2;
  if (!InTrust(c, x.get())) return -1;
  if (c->crl) {
    // The list must be the issuer's and signed by it.
    if (X509_NAME_cmp(X509_CRL_get_issuer(c->crl.get()), X509_get_issuer_name(x.get())) != 0) return -6;
    bool signedByIssuer = false;
    // Several certificates given in item 6 may carry the issuer's name, for instance after a key
    // change, so each one is tried until the loop ends, and one that verifies the list is enough.
    for (auto& t : c->trust)
      if (X509_NAME_cmp(X509_get_subject_name(t.get()), X509_CRL_get_issuer(c->crl.get())) == 0 &&
          CrlVerifies(c->crl.get(), X509_get0_pubkey(t.get())))
        signedByIssuer = true;
    if (!signedByIssuer) return -6;
    X509_REVOKED* rev = nullptr;
    // OpenSSL answers 1 for a revoked certificate, 0 for one not listed and 2 for an entry that
    // takes it off the list again, so only 1 counts. rev points into the list and is not released.
    if (X509_CRL_get0_by_cert(c->crl.get(), &rev, x.get()) == 1) return -6;
    return 0;
  }
  return HasCrlDistributionPoint(x.get()) ? -3 : 0;
}

NUV_API int SetUserConfig(void* context, int item, const char* text) {
  Context* c = Ctx(context);
  if (!c || !text) return NUV_ERR_PARAM;
  sd::Bytes der;
  // Decoding comes before the item number is looked at, so bad Base64 gives NUV_ERR_PARAM even for
  // an unknown item.
  if (!sd::unbase64(text, der) || der.empty()) return NUV_ERR_PARAM;
  if (item == 5) {
    const unsigned char* p = der.data();
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (!crl) return NUV_ERR_BAD_CERT;
    // Releases the list set earlier. A list that cannot be parsed returns above, leaving the
    // earlier one in force.
    c->crl.reset(crl);
    return 0;
  }
  if (item == 6) {
    // One or more DER certificates, one after the other.
    std::vector<sd::X509Ptr> chain;
    const unsigned char* p = der.data();
    const unsigned char* end = der.data() + der.size();
    while (p < end) {
      // d2i_X509 moves p past the certificate it has read, so the next round starts at the
      // following one and the loop ends when the bytes are used up.
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(end - p));
      if (!x) return NUV_ERR_BAD_CERT;
      chain.emplace_back(x);
    }
    // Replaces the whole earlier chain instead of adding to it, and only once every certificate
    // has been parsed; an error above keeps the old chain.
    c->trust = std::move(chain);
    return 0;
  }
  return NUV_ERR_NOT_SUPPORTED;
}

NUV_API int SOF_Base64Encode(void* context, const unsigned char* data, int dataLen, char* out, int* outLen) {
  if (!context || dataLen < 0 || (dataLen > 0 && !data)) return NUV_ERR_PARAM;
  std::string text = sd::base64(data, static_cast<size_t>(dataLen));
  // Three input bytes give four characters, so the buffer needs room for five.
  return Deliver(text.data(), text.size(), reinterpret_cast<unsigned char*>(out), outLen, true);
}

NUV_API int SOF_Base64Decode(void* context, const char* text, int textLen, unsigned char* out, int* outLen) {
  if (!context || !text || textLen < 0) return NUV_ERR_PARAM;
  sd::Bytes bytes;
  // The length bounds the text, so it needs no terminator.
  if (!sd::unbase64(std::string(text, static_cast<size_t>(textLen)), bytes)) return NUV_ERR_PARAM;
  return Deliver(bytes.data(), bytes.size(), out, outLen);
}

NUV_API int GetDeviceCountEx(void* context, int* count) {
  Context* c = Ctx(context);
  if (!c || !count) return NUV_ERR_PARAM;
  *count = c->hasDevice ? 1 : 0;
  return 0;
}

// Functions this stand-in does not offer answer NUV_ERR_NOT_SUPPORTED without touching
// their arguments.
#define NUV_UNSUPPORTED(name, ...) \
  NUV_API int name(__VA_ARGS__) { return NUV_ERR_NOT_SUPPORTED; }

// The parameter lists matter although the arguments are unused: NUV_CHECK below compares each
// function's type with its PFN_ type and stops the build on a difference.
NUV_UNSUPPORTED(SOF_SignMessage, void*, const char*, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_SignMessageEx, void*, const char*, const unsigned char*, int, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_VerifySignedMessage, void*, const unsigned char*, int, const unsigned char*, int)
NUV_UNSUPPORTED(SOF_SignHashData, void*, const char*, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_EncryptData, void*, const unsigned char*, int, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_GetInfoFromSignedMessage, void*, const unsigned char*, int, int, char*, int*)
NUV_UNSUPPORTED(SOF_DecryptData, void*, const char*, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_EncryptDataEx, void*, const unsigned char*, int, const unsigned char*, int, int, unsigned char*,
                int*)
NUV_UNSUPPORTED(GetDeviceInfo, void*, int, int, char*, int*)
NUV_UNSUPPORTED(SOF_ReadFile, void*, const char*, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_SignHashMessage, void*, const char*, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_VerifySignedHashMessage, void*, const unsigned char*, int, const unsigned char*, int)
NUV_UNSUPPORTED(SOF_VerifySignedHashData, void*, const unsigned char*, int, const unsigned char*, int,
                const unsigned char*, int)
NUV_UNSUPPORTED(SOF_WriteFile, void*, const char*, const unsigned char*, int)
NUV_UNSUPPORTED(SOF_TSVerifyPDFSignature, void*, const unsigned char*, int)
NUV_UNSUPPORTED(SOF_TSGetPDFSignatureInfo, void*, const unsigned char*, int, int, char*, int*)
NUV_UNSUPPORTED(SOF_PubKeyEncrypt, void*, const unsigned char*, int, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_PriKeyDecrypt, void*, const char*, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_TSGenPDFSignature, void*, const unsigned char*, int, unsigned char*, int*)
NUV_UNSUPPORTED(SOF_GetLastError, void*)
NUV_UNSUPPORTED(EnumFilesInDevice, void*, char*, int*)
NUV_UNSUPPORTED(SOF_GetLastLoginCertID, void*, char*, int*)

// Every definition has the type the bindings call it through.
#define NUV_CHECK(name) static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name);
NUV_CHECK(SOF_Initialize)
NUV_CHECK(SOF_InitializeEx)
NUV_CHECK(SOF_Finalize)
NUV_CHECK(SOF_Login)
NUV_CHECK(SOF_Logout)
NUV_CHECK(SOF_GetUserList)
NUV_CHECK(SOF_SignMessage)
NUV_CHECK(SOF_SignMessageEx)
NUV_CHECK(SOF_Base64Encode)
NUV_CHECK(SOF_Base64Decode)
NUV_CHECK(SOF_VerifySignedMessage)
NUV_CHECK(SOF_ExportUserCert)
NUV_CHECK(SOF_GetCertInfo)
NUV_CHECK(SOF_SignHashData)
NUV_CHECK(SOF_EncryptData)
NUV_CHECK(SOF_GetInfoFromSignedMessage)
NUV_CHECK(SOF_DecryptData)
NUV_CHECK(SOF_EncryptDataEx)
NUV_CHECK(SOF_ValidateCert)
NUV_CHECK(GetDeviceCountEx)
NUV_CHECK(GetDeviceInfo)
NUV_CHECK(SOF_ReadFile)
NUV_CHECK(SOF_HashFile)
NUV_CHECK(SOF_HashData)
NUV_CHECK(SOF_SignHashMessage)
NUV_CHECK(SOF_VerifySignedHashMessage)
NUV_CHECK(SOF_VerifySignedHashData)
NUV_CHECK(SOF_SetSignMethod)
NUV_CHECK(SOF_GetSignMethod)
NUV_CHECK(SOF_SignData)
NUV_CHECK(SOF_WriteFile)
NUV_CHECK(SOF_VerifySignedData)
NUV_CHECK(SOF_TSVerifyPDFSignature)
NUV_CHECK(SOF_TSGetPDFSignatureInfo)
NUV_CHECK(SOF_PubKeyEncrypt)
NUV_CHECK(SOF_PriKeyDecrypt)
NUV_CHECK(SOF_TSGenPDFSignature)
NUV_CHECK(SOF_GetLastError)
NUV_CHECK(EnumFilesInDevice)
NUV_CHECK(SOF_GetLastLoginCertID)
NUV_CHECK(SetUserConfig)
