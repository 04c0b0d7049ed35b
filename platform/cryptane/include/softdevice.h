// Soft certificate device: a folder holding certificates, PIN-encrypted PKCS#8 keys, seal
// pictures, the seal mode and an optional time-stamp authority (layout in
// platform/cryptane/README.md). Shared by the certificate library and the Nuv stand-in, so
// that both sign with the same keys. Not thread-safe: callers serialise access.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vemo::softdev {

using Bytes = std::vector<std::uint8_t>;

// Result codes (the certificate library's codes, cryptane.h).
enum Code : int {
  kOk = 0,
  kGeneral = -1,
  kNoDevice = -2031,
  kCertExpired = -2033,
  kCertTime = -3043,
  kBadArgument = 4601,
  kBufferTooSmall = 4602,
  kWrongPin = 4603,
  kPinLocked = 4604,
  kNotLoggedIn = 4605,
  kVerifyFailed = 4606,
  kNotFound = 4607,
  kNoTimestamp = 4608,
  kIo = 4609,
  kNotSupported = 4611,
  kSignFailed = 4638,
  kSealTime = 4642,
  kSealValidity = 4647,
};

enum class KeyType { Rsa, Sm2, Other };

struct X509Free { void operator()(X509* x) const { X509_free(x); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct Certificate {
  std::string id;      // folder name under certs/
  X509Ptr cert;
  Bytes der;
  KeyType type = KeyType::Other;
  std::string keyPath; // PKCS#8 encrypted key
};

struct Seal {
  std::string id;       // folder name under seals/
  std::string name;
  int type = 0;
  std::string certId;   // the certificate the seal belongs to ("" = any)
  int widthMm = 0, heightMm = 0;
  std::string picturePath;
  long long validFrom = 0, validTo = 0;  // 0 = open; Unix seconds
};

// Folder of the device: $VEMO_DEVICE, else the registry value DevicePath of
// HKEY_CURRENT_USER\Software\Vemo\Cryptane, else "" (no device).
std::string default_folder();

// Replaces the file state/<name> of a device folder with text, whole or not at all, through a
// new file created exclusively beside it and a rename: links planted there are never followed.
bool write_state(const std::string& folder, const std::string& name, const std::string& text);

// Parts of a device folder, read on their own (a token device keeps its seals, settings and
// trusted roots in a folder of this layout): device.conf, seals/, ca.pem.
std::map<std::string, std::string> read_settings(const std::string& folder);
std::vector<Seal> read_seals(const std::string& folder);
std::vector<X509Ptr> read_roots(const std::string& folder);

class Device {
 public:
  // Reads the folder; kNoDevice when it does not exist or holds no certificate.
  int open(const std::string& folder);
  bool is_open() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }

  const std::vector<Certificate>& certificates() const { return certs_; }
  const std::vector<Seal>& seals() const { return seals_; }
  const Certificate* find_cert(const std::string& id) const;
  const Certificate* find_cert_der(const std::uint8_t* der, std::size_t n) const;
  const Seal* find_seal(const std::string& id) const;
  std::vector<const Seal*> seals_of(const std::string& certId) const;

  std::string setting(const std::string& key, const std::string& fallback = "") const;
  int seal_mode() const;

  // PIN: decrypts the key of the certificate certId (kNotFound when there is none), or with
  // an empty id every key of the device, and the time-stamp authority's key. Keys opened by an
  // earlier login stay open. A wrong PIN counts one retry down (state in state/pin-retries);
  // at 0 the device is locked (kPinLocked) until it is remade.
  int login(const std::string& pin, const std::string& certId = "");
  void logout();
  bool logged_in() const { return loggedIn_; }
  int retries_left() const;
  int max_retries() const;
  EVP_PKEY* key(const std::string& certId) const;  // null before login

  // Time-stamp authority (tsa/): present when its certificate is there; its key is
  // usable after login.
  bool has_tsa() const { return tsaCert_ != nullptr; }
  X509* tsa_cert() const { return tsaCert_.get(); }
  EVP_PKEY* tsa_key() const { return tsaKey_.get(); }
  std::string tsa_policy() const { return tsaPolicy_; }

  // Trusted roots (ca.pem).
  const std::vector<X509Ptr>& roots() const { return roots_; }

 private:
  std::string folder_;
  std::map<std::string, std::string> conf_;
  std::vector<Certificate> certs_;
  std::vector<Seal> seals_;
  std::vector<X509Ptr> roots_;
  std::map<std::string, PkeyPtr> keys_;
  X509Ptr tsaCert_;
  PkeyPtr tsaKey_;
  std::string tsaPolicy_;
  bool loggedIn_ = false;
};

// ---- cryptography over the device's keys and certificates
KeyType key_type(EVP_PKEY* k);
KeyType cert_type(X509* x);
const char* type_text(KeyType t);  // "RSA", "SM2", "OTHER"
// DER or PEM. Certificates are decoded once per process and shared (see CertCache): callers
// read them and never change them.
X509Ptr parse_cert(const std::uint8_t* p, std::size_t n);
X509Ptr parse_cert_uncached(const std::uint8_t* p, std::size_t n);

// Digests. name: "SHA1", "SHA256", "SM3" (case-insensitive). With an SM2 certificate and
// "SM3", the digest is SM3(Z || data), Z from the certificate's key and the default ID.
const EVP_MD* md_by_name(const std::string& name);
bool sm2_z(X509* cert, Bytes& z);

// Raw signatures: RSA PKCS#1 v1.5 with SHA-256; SM2 with SM3 and the ID 1234567812345678
// (DER SEQUENCE of r and s).
int sign_raw(EVP_PKEY* key, const std::uint8_t* data, std::size_t n, Bytes& sig);
int verify_raw(EVP_PKEY* pub, const std::uint8_t* data, std::size_t n, const std::uint8_t* sig, std::size_t sn,
               const EVP_MD* md = nullptr);

// Detached SignedData over a message digest (the digest of the content, made with
// SHA-256 for RSA, SM3 for SM2). RSA: PKCS#7/CMS (1.2.840.113549.1.7.2). SM2: GM/T 0010
// (1.2.156.10197.6.1.4.2.2). Signed attributes contentType, signingTime, messageDigest;
// the signer certificate included. With a time-stamp authority, an RFC 3161 token over
// the signature value is added as the unsigned attribute id-aa-timeStampToken.
struct SignOptions {
  long long signingTime = 0;      // 0 = now
  X509* tsaCert = nullptr;
  EVP_PKEY* tsaKey = nullptr;
  std::string tsaPolicy;
};
int make_signed_data(EVP_PKEY* key, X509* cert, const Bytes& contentDigest, const SignOptions& opt, Bytes& out);
// The same with the signature over the signed attributes made by sign (the raw signature of
// sign_raw's form for the certificate's key type: a key that lives elsewhere, on a token).
using RawSigner = std::function<int(const Bytes& tbs, Bytes& sig)>;
int make_signed_data(X509* cert, const RawSigner& sign, const Bytes& contentDigest, const SignOptions& opt,
                     Bytes& out);

// Content digest for the key's kind (SHA-256 or SM3) of a memory block or a file.
const EVP_MD* content_md(KeyType t);
bool digest_data(const EVP_MD* md, const std::uint8_t* p, std::size_t n, Bytes& out);
bool digest_file(const EVP_MD* md, const std::string& path, Bytes& out);

// Parsed SignedData (both forms).
struct SignedData {
  bool gm = false;                 // GM/T 0010 OIDs
  std::vector<Bytes> certs;        // DER
  Bytes signerCert;                // DER of the certificate matching the signer
  std::string digestOid;
  Bytes signedAttrs;               // their DER form (SET tag), what CMS signs; empty when none
  Bytes signedAttrsAsSent;         // as received (SET tag) when that differs: some signers sign
                                   // their attributes out of DER order
  Bytes messageDigest;             // attribute value
  long long signingTime = -1;
  std::string sigAlgOid;
  Bytes sigAlgParams;              // DER of the signature algorithm's parameters; empty when none
  bool encapsulated = false;       // the content is inside (eContent), not detached
  Bytes content;                   // that content
  Bytes signature;
  Bytes timeStampToken;            // DER ContentInfo, empty when none
};
int parse_signed_data(const std::uint8_t* p, std::size_t n, SignedData& out);
// Signature checks as CMS verifies them: RSA PKCS#1 v1.5 and RSASSA-PSS, ECDSA on every curve
// OpenSSL knows, SM2 with SM3 and the ID 1234567812345678; digests SHA-1,
// SHA-2, SHA-3 and SM3. A signature whose algorithm is outside these (MD5 among them) answers
// kNotSupported with a log line, never kVerifyFailed. A SignedData that holds its content
// (eContent) signs that content, which must be the SHA-1 digest of the data: the form of
// PDF signatures whose SubFilter is adbe.pkcs7.sha1.
// The data comes as a function that feeds it to a digest (false when it cannot be read).
using Feed = std::function<bool(EVP_MD_CTX*)>;
int verify_signed_feed(const SignedData& sd, const Feed& feed);
// The same over the content in memory, or the file at path when path is given.
int verify_signed_data(const SignedData& sd, const std::uint8_t* data, std::size_t n, const std::string* path);
// The same over content given in pieces, hashed where they lie (no piece is copied).
using Span = std::pair<const std::uint8_t*, std::size_t>;
int verify_signed_spans(const SignedData& sd, const std::vector<Span>& content);
const EVP_MD* md_by_oid(const std::string& oid);
// A PKCS#1 v1.5 signature (RSA) by the certificate over content given in pieces, as PDF's
// adbe.x509.rsa_sha1 signatures are: the digest is the one its DigestInfo names (SHA-1,
// SHA-2, SHA-3). kNotSupported for another digest (MD5 among them) or a key that is not RSA,
// kBadArgument for a certificate that cannot be read, else kOk or kVerifyFailed.
int verify_pkcs1_spans(const std::uint8_t* cert, std::size_t certLength, const Bytes& signature,
                       const std::vector<Span>& content);


// Time stamp: RFC 3161 token over SHA-256 of data.
int make_timestamp_token(X509* tsaCert, EVP_PKEY* tsaKey, const std::string& policy, const Bytes& data, Bytes& token);
// What a time-stamp token is checked against: the trusted certificates (a certificate in the
// list is trusted as it is, root or not; they also serve as the authority's certificate when
// the token carries none) and whether SHA-1 imprints are accepted.
struct TimeStampTrust {
  std::vector<X509*> anchors;
  bool allowSha1 = false;
};
// Checks a time-stamp token: its signature over its TSTInfo; the authority's certificate
// chains to an anchor, was valid at genTime, has the timeStamping extended key usage, and is
// the one its ESS signing-certificate attribute (v1 or v2) names; the imprint's digest is
// SHA-256 or stronger (SHA-1 when allowed), and it is the digest of the fed data. kOk, or
// kVerifyFailed / kNotSupported (an imprint digest not accepted) with *why set. An empty feed
// leaves the imprint's value unchecked (the caller has no data to compare it with).
int check_timestamp_token(const Bytes& token, const Feed& feed, const TimeStampTrust& trust, std::string* why);
// The same over data in memory.
int verify_timestamp_token(const Bytes& token, const Bytes& data, const TimeStampTrust& trust,
                           std::string* why = nullptr);
// True when the DER is a time-stamp token itself (a SignedData over a TSTInfo).
bool is_timestamp_token(const std::uint8_t* p, std::size_t n);
int timestamp_info(const Bytes& token, std::string* genTime, Bytes* tsaCertDer);

// Certificate validity: kOk inside [notBefore, notAfter] at t, kCertTime otherwise.
int check_validity(X509* x, long long t);
// Chain to roots (SM2 signatures checked with the default ID); kVerifyFailed when it fails.
int check_chain(X509* x, const std::vector<X509Ptr>& roots, const std::vector<Bytes>& extra = {});

std::string base64(const std::uint8_t* p, std::size_t n);
bool unbase64(const std::string& text, Bytes& out);

}  // namespace vemo::softdev
