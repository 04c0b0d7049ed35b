// Checking signatures: a SignedData's signer over its content (every standard algorithm that
// CMS signers use), and RFC 3161 time-stamp tokens with the trust their authority needs.
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "der.h"
#include "softdevice.h"

namespace vemo::softdev {

namespace {

constexpr unsigned char kSm2Id[] = "1234567812345678";

void log_line(const std::string& text) { std::fprintf(stderr, "cryptane: %s\n", text.c_str()); }

// Logs the refusal and hands back the code in one expression, so a caller can refuse an algorithm
// with a single return.
int not_supported(const std::string& what) {
  log_line("signature algorithm not supported: " + what);
  return kNotSupported;
}

// ------------------------------------------------------------------ algorithms

// Digests by OID. Only digest OIDs count: a signature algorithm's OID written where the
// digest belongs is not read as its digest.
struct DigestName {
  const char* oid;
  // Goes to EVP_get_digestbyname, and is also compared as text with "SM3" and "SHA1" further down,
  // so changing a spelling here changes those decisions too.
  const char* name;  // OpenSSL's name
  // check_timestamp_token sets its floor at 128: SHA256 passes, SHA224 and SHA512-224 with 112 are
  // refused, and SHA1 with 80 passes only when the trust settings allow it.
  int bits;          // strength against collisions, for time-stamp imprints
};
constexpr DigestName kDigests[] = {
    {"1.3.14.3.2.26", "SHA1", 80},
    {"2.16.840.1.101.3.4.2.4", "SHA224", 112},
    {"2.16.840.1.101.3.4.2.1", "SHA256", 128},
    {"2.16.840.1.101.3.4.2.2", "SHA384", 192},
    {"2.16.840.1.101.3.4.2.3", "SHA512", 256},
    {"2.16.840.1.101.3.4.2.5", "SHA512-224", 112},
    {"2.16.840.1.101.3.4.2.6", "SHA512-256", 128},
    {"2.16.840.1.101.3.4.2.7", "SHA3-224", 112},
    {"2.16.840.1.101.3.4.2.8", "SHA3-256", 128},
    {"2.16.840.1.101.3.4.2.9", "SHA3-384", 192},
    {"2.16.840.1.101.3.4.2.10", "SHA3-512", 256},
    {"1.2.156.10197.1.401", "SM3", 128},
};

// Exact text match. The result points into the static table, so it stays valid for the whole run;
// an unknown or empty OID gives null, which callers must test before using the name.
const DigestName* digest_by_oid(const std::string& oid) {
  for (const DigestName& d : kDigests)
    if (oid == d.oid) return &d;
  return nullptr;
}

// Text for messages only. The three named here are absent from kDigests, so a lookup of them fails
// and the log would otherwise show just a number.
std::string digest_label(const std::string& oid) {
  if (oid == "1.2.840.113549.2.5") return "MD5 (" + oid + ")";
  if (oid == "1.2.840.113549.2.2") return "MD2 (" + oid + ")";
  if (oid == "1.2.840.113549.2.4") return "MD4 (" + oid + ")";
  return oid.empty() ? std::string("(none)") : oid;
}

enum class Scheme { RsaPkcs1, RsaPss, Ecdsa, Sm2 };

// Filled by algorithm_of; mgf1 and salt count only for RsaPss. verify_pkcs1_spans sets md alone
// and relies on the default scheme being RsaPkcs1.
struct Algorithm {
  Scheme scheme = Scheme::RsaPkcs1;
  const EVP_MD* md = nullptr;  // the digest of the content (and of the signed attributes)
  const EVP_MD* mgf1 = nullptr;
  int salt = 20;
  bool plain = false;  // ECDSA whose value is r||s (BSI TR-03111), not the DER SEQUENCE of r and s
};

bool is_one_of(const std::string& oid, std::initializer_list<const char*> list) {
  for (const char* o : list)
    if (oid == o) return true;
  return false;
}

// RSASSA-PSS-params: hash, MGF1 hash, salt length, trailer (RFC 4055 defaults: SHA-1, MGF1
// with SHA-1, 20, 1).
int read_pss_params(const Bytes& params, Algorithm& a) {
  // Needs a.md set beforehand, because the hash is compared with it at the end. A field left out
  // keeps its default, so an empty SEQUENCE means SHA-1 with salt 20, while parameters that are
  // missing altogether are refused. The results reach a only after every check has passed.
  const EVP_MD* hash = EVP_sha1();
  const EVP_MD* mgf = EVP_sha1();
  long salt = 20;
  der::Node n;
  std::vector<der::Node> fields;
  if (params.empty() || !der::read(params.data(), params.size(), n) || n.tag != 0x30 || !der::children(n, fields))
    return kVerifyFailed;
  // Unwraps an explicit tag that must hold exactly one AlgorithmIdentifier and gives its OID and,
  // if asked, its parameters. An identifier without parameters leaves *param untouched, which is
  // why the mask generation branch tests p.begin.
  auto alg_of = [](const der::Node& explicitNode, std::string& oid, der::Node* param) {
    std::vector<der::Node> in, alg;
    if (!der::children(explicitNode, in) || in.size() != 1 || !der::children(in[0], alg) || alg.empty()) return false;
    oid = der::oid_text(alg[0]);
    if (param && alg.size() > 1) *param = alg[1];
    return true;
  };
  for (const der::Node& f : fields) {
    std::string oid;
    if (f.tag == 0xA0) {
      const DigestName* d = alg_of(f, oid, nullptr) ? digest_by_oid(oid) : nullptr;
      if (!d) return not_supported("RSASSA-PSS hash " + digest_label(oid));
      hash = EVP_get_digestbyname(d->name);
    } else if (f.tag == 0xA1) {
      der::Node p;
      if (!alg_of(f, oid, &p) || oid != "1.2.840.113549.1.1.8")
        return not_supported("RSASSA-PSS mask generation " + digest_label(oid));
      std::vector<der::Node> inner;
      if (!p.begin || p.tag != 0x30 || !der::children(p, inner) || inner.empty()) return kVerifyFailed;
      // MGF1's parameter is itself an AlgorithmIdentifier, so its hash is looked up like any other
      // digest. It may differ from the message hash; only the latter is tied to a.md.
      const DigestName* d = digest_by_oid(der::oid_text(inner[0]));
      if (!d) return not_supported("RSASSA-PSS MGF1 hash " + digest_label(der::oid_text(inner[0])));
      mgf = EVP_get_digestbyname(d->name);
    } else if (f.tag == 0xA2 || f.tag == 0xA3) {
      std::vector<der::Node> in;
      if (!der::children(f, in) || in.size() != 1 || in[0].tag != 0x02 || in[0].length == 0 || in[0].length > 4 ||
          (in[0].content[0] & 0x80))
        return kVerifyFailed;
      // Big-endian value of one to four octets with the top bit clear, so it is never negative and
      // at most 2147483647, which fits the int salt. Example: the octets 00 DE give 0, then 222.
      long v = 0;
      for (std::size_t k = 0; k < in[0].length; ++k) v = (v << 8) | in[0].content[k];
      if (f.tag == 0xA2) salt = v;
      else if (v != 1) return kVerifyFailed;  // the only trailer field there is
    } else {
      return kVerifyFailed;
    }
  }
  if (!hash || !mgf) return kVerifyFailed;
  // CMS signs the attributes with the signer's digest algorithm: PSS over another hash is no
  // signature of this SignerInfo.
  if (EVP_MD_get_type(hash) != EVP_MD_get_type(a.md)) return kVerifyFailed;
  a.mgf1 = mgf;
  a.salt = static_cast<int>(salt);
  return kOk;
}

// The signer's algorithm from its digest and signature algorithm identifiers and its key.
int algorithm_of(const SignedData& sd, EVP_PKEY* pub, Algorithm& a) {
  // The digest is settled before the signature scheme, since read_pss_params compares against
  // a.md. The scheme then comes from the signature OID, and the key must be of the matching kind.
  const DigestName* d = digest_by_oid(sd.digestOid);
  // A signature algorithm (sha256WithRSAEncryption, ecdsa-with-SHA256, ...) named where the
  // digest algorithm belongs is a SignerInfo written wrong, not an algorithm to support.
  if (!d && (sd.digestOid.rfind("1.2.840.113549.1.1.", 0) == 0 || sd.digestOid.rfind("1.2.840.10045.", 0) == 0)) {
    log_line("the signature algorithm " + sd.digestOid + " stands where the digest algorithm belongs");
    return kVerifyFailed;
  }
  if (!d) return not_supported("digest " + digest_label(sd.digestOid));
  a.md = EVP_get_digestbyname(d->name);
  if (!a.md) return not_supported("digest " + std::string(d->name));
  const std::string& s = sd.sigAlgOid;
  // SM2 is decided first and excluded from the other two tests, so at most one of the three flags
  // is true and a key cannot fit two schemes.
  const bool sm2 = key_type(pub) == KeyType::Sm2;
  const bool rsa = !sm2 && (EVP_PKEY_is_a(pub, "RSA") || EVP_PKEY_is_a(pub, "RSA-PSS"));
  const bool ec = !sm2 && EVP_PKEY_is_a(pub, "EC");
  if (is_one_of(s, {"1.2.840.113549.1.1.4", "1.2.840.113549.1.1.2", "1.2.840.113549.1.1.3"}))
    return not_supported("signature " + s + " (MD5/MD2/MD4 with RSA)");
  // These OIDs select only the padding scheme. The digest stays a.md, taken from the digest
  // algorithm field, which is also why plain rsaEncryption (ending in 1.1.1) can stand in the same
  // list.
  if (is_one_of(s, {"1.2.840.113549.1.1.1", "1.2.840.113549.1.1.5", "1.2.840.113549.1.1.14", "1.2.840.113549.1.1.11",
                    "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13", "1.2.840.113549.1.1.15",
                    "1.2.840.113549.1.1.16", "2.16.840.1.101.3.4.3.13", "2.16.840.1.101.3.4.3.14",
                    "2.16.840.1.101.3.4.3.15", "2.16.840.1.101.3.4.3.16"})) {
    a.scheme = Scheme::RsaPkcs1;
    // The flag rsa also covers keys restricted to PSS; the second test keeps those out of PKCS#1
    // v1.5.
    return rsa && EVP_PKEY_is_a(pub, "RSA") ? kOk : kVerifyFailed;
  }
  if (s == "1.2.840.113549.1.1.10") {
    a.scheme = Scheme::RsaPss;
    if (!rsa) return kVerifyFailed;
    return read_pss_params(sd.sigAlgParams, a);
  }
  // Must come before the ECDSA list, because 1.2.840.10045.2.1 is in both: with an SM2 key it
  // means SM2, with another EC key ECDSA. Only an SM2 key may come with an empty signature OID.
  if (sm2 && (s.empty() || s.rfind("1.2.156.10197.", 0) == 0 || s == "1.2.840.10045.2.1")) {
    a.scheme = Scheme::Sm2;
    return kOk;
  }
  if (is_one_of(s, {"1.2.840.10045.2.1", "1.2.840.10045.4.1", "1.2.840.10045.4.3.1", "1.2.840.10045.4.3.2",
                    "1.2.840.10045.4.3.3", "1.2.840.10045.4.3.4", "2.16.840.1.101.3.4.3.9", "2.16.840.1.101.3.4.3.10",
                    "2.16.840.1.101.3.4.3.11", "2.16.840.1.101.3.4.3.12"})) {
    a.scheme = Scheme::Ecdsa;
    return ec ? kOk : kVerifyFailed;
  }
  // ecdsa-plain-SHA224/256/384/512. As with the DER forms, the digest is the signer's digest
  // algorithm.
  if (is_one_of(s, {"0.4.0.127.0.7.1.1.4.1.2", "0.4.0.127.0.7.1.1.4.1.3", "0.4.0.127.0.7.1.1.4.1.4",
                    "0.4.0.127.0.7.1.1.4.1.5"})) {
    a.scheme = Scheme::Ecdsa;
    a.plain = true;
    return ec ? kOk : kVerifyFailed;
  }
  if (s.rfind("1.2.156.10197.", 0) == 0) return kVerifyFailed;  // an SM2 signature by a key of another kind
  return not_supported("signature " + (s.empty() ? std::string("(none)") : s));
}

// A plain ECDSA value (r and s, each as wide as the group order, big-endian) in the DER form
// that OpenSSL checks. False when its width is not twice the order's.
bool plain_to_der(EVP_PKEY* pub, const Bytes& plain, Bytes& der) {
  // The width is rounded up to whole bytes. A 256-bit order gives 32, so the value must be 64
  // bytes; a 521-bit order gives (521 + 7) / 8 = 66, so 132 bytes.
  const int bits = EVP_PKEY_get_bits(pub);  // of the group order, for an EC key
  const std::size_t width = bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
  if (width == 0 || plain.size() != 2 * width) return false;
  ECDSA_SIG* es = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(plain.data(), static_cast<int>(width), nullptr);
  BIGNUM* s = BN_bin2bn(plain.data() + width, static_cast<int>(width), nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On this failure path they
  // still belong to this function and are freed one by one; afterwards freeing es releases them
  // too. The free functions accept null, so a partial allocation is handled here as well.
  if (!es || !r || !s || ECDSA_SIG_set0(es, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(es);
    return false;
  }
  // The first call only measures. The second writes and advances the pointer it is given, so it
  // gets a copy and the start of the buffer is kept.
  const int n = i2d_ECDSA_SIG(es, nullptr);
  bool ok = n > 0;
  if (ok) {
    der.resize(static_cast<std::size_t>(n));
    unsigned char* p = der.data();
    ok = i2d_ECDSA_SIG(es, &p) == n;
  }
  ECDSA_SIG_free(es);
  return ok;
}

// Sets the padding of an RSASSA-PSS check on a key context.
bool set_pss(EVP_PKEY_CTX* pc, const Algorithm& a) {
  // The padding has to be set first: OpenSSL refuses a PSS salt length or MGF1 digest while
  // another padding is active. The salt length is demanded exactly; read_pss_params lets no
  // negative number through, so OpenSSL's special negative values, such as automatic detection,
  // cannot be selected by a signature.
  return EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING) > 0 && EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, a.salt) > 0 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pc, a.mgf1) > 0;
}

// The signature over a message (the signed attributes).
int verify_message(EVP_PKEY* pub, const Algorithm& a, const Bytes& msg, const Bytes& sig) {
  // SM2 hashes an ID and the public key ahead of the message, which the generic path below does
  // not set up, so it goes to verify_raw.
  if (a.scheme == Scheme::Sm2) return verify_raw(pub, msg.data(), msg.size(), sig.data(), sig.size(), a.md);
  if (sig.empty()) return kVerifyFailed;
  // pc is created by EVP_DigestVerifyInit and belongs to mc, so it must not be freed separately.
  EVP_MD_CTX* mc = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pc = nullptr;
  bool ok = mc && EVP_DigestVerifyInit(mc, &pc, a.md, nullptr, pub) == 1 &&
            (a.scheme != Scheme::RsaPss || set_pss(pc, a));
  // data() of an empty vector may be null; this byte gives OpenSSL a valid pointer to go with
  // length 0.
  static const std::uint8_t empty = 0;
  ok = ok && EVP_DigestVerify(mc, sig.data(), sig.size(), msg.empty() ? &empty : msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(mc);
  // A failed check leaves entries in the thread's OpenSSL error queue. They are dropped so that a
  // later, unrelated call does not report them.
  ERR_clear_error();
  return ok ? kOk : kVerifyFailed;
}

// The signature over a digest (content signed without attributes).
int verify_digest(EVP_PKEY* pub, const Algorithm& a, const unsigned char* d, std::size_t dl, const Bytes& sig) {
  // Takes a finished digest and hashes nothing itself. For RSA the signature digest must be set,
  // so that OpenSSL checks the padding and digest length against it. For SM2 it is not set: the
  // caller has already mixed Z into d. Any failure, including failed allocation, comes out as
  // kVerifyFailed.
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(pub, nullptr);
  bool ok = pc && EVP_PKEY_verify_init(pc) == 1 &&
            (a.scheme == Scheme::Sm2 || EVP_PKEY_CTX_set_signature_md(pc, a.md) == 1) &&
            (a.scheme != Scheme::RsaPss || set_pss(pc, a)) &&
            EVP_PKEY_verify(pc, sig.data(), sig.size(), d, dl) == 1;
  EVP_PKEY_CTX_free(pc);
  ERR_clear_error();
  return ok ? kOk : kVerifyFailed;
}

// Hashes prefix, when given, and then whatever feed supplies; the order matters for SM2, where Z
// precedes the content. out changes only on success. A feed that returns false makes the whole
// digest fail, which the signature checks report as kIo.
bool digest_fed(const EVP_MD* md, const Bytes* prefix, const Feed& feed, Bytes& out) {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  bool ok = c && EVP_DigestInit_ex(c, md, nullptr) == 1 &&
            (!prefix || EVP_DigestUpdate(c, prefix->data(), prefix->size()) == 1) && feed(c);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int dl = 0;
  ok = ok && EVP_DigestFinal_ex(c, d, &dl) == 1;
  EVP_MD_CTX_free(c);
  if (ok) out.assign(d, d + dl);
  return ok;
}

// Keeps the pointer, not the bytes: the block must outlive the returned function. With n equal to
// 0 the pointer is never used, so it may be null.
Feed memory_feed(const std::uint8_t* p, std::size_t n) {
  return [p, n](EVP_MD_CTX* c) { return n == 0 || EVP_DigestUpdate(c, p, n) == 1; };
}

}  // namespace

// The signer's certificate and OIDs fix the algorithm, then the content is digested. With signed
// attributes that digest must equal messageDigest and the signature covers the attributes; without
// them the signature covers the digest directly. On each path feed runs at most once, so a source
// that can be read only once will do.
int verify_signed_feed(const SignedData& sd, const Feed& feed) {
  if (sd.signerCert.empty()) return kVerifyFailed;
  X509Ptr x = parse_cert(sd.signerCert.data(), sd.signerCert.size());
  // Borrowed from x, which therefore has to live until the last check.
  EVP_PKEY* pub = x ? X509_get0_pubkey(x.get()) : nullptr;
  if (!pub) return kVerifyFailed;
  Algorithm a;
  if (int rc = algorithm_of(sd, pub, a)) return rc;
  Bytes der_sig;
  if (a.plain && !plain_to_der(pub, sd.signature, der_sig)) return kVerifyFailed;
  const Bytes& signature = a.plain ? der_sig : sd.signature;
  // Content carried inside is the SHA-1 digest of the data, and is what was signed.
  Feed content = feed;
  if (sd.encapsulated) {
    // Two digests are involved here. The fed data must hash to the 20 bytes in sd.content, and
    // those 20 bytes then take the place of the data: with SHA-256 attributes, messageDigest is
    // SHA-256 of the 20 bytes, not of the data.
    Bytes sha1;
    if (!digest_fed(EVP_sha1(), nullptr, feed, sha1)) return kIo;
    if (sha1 != sd.content) return kVerifyFailed;
    content = memory_feed(sd.content.data(), sd.content.size());
  }
  if (!sd.signedAttrs.empty()) {
    Bytes d;
    if (!digest_fed(a.md, nullptr, content, d)) return kIo;
    // This links the content to the signature, which covers only the attributes; without it any
    // content would pass beside valid attributes. Sizes are compared first because CRYPTO_memcmp
    // reads d.size() bytes from both sides.
    if (d.size() != sd.messageDigest.size() || CRYPTO_memcmp(d.data(), sd.messageDigest.data(), d.size()) != 0)
      return kVerifyFailed;
    // The DER form goes first. The form as received is tried only after kVerifyFailed, so another
    // result code is passed on unchanged.
    int rc = verify_message(pub, a, sd.signedAttrs, signature);
    // Both are encodings of the same attributes, whose message digest was checked above.
    if (rc == kVerifyFailed && !sd.signedAttrsAsSent.empty())
      rc = verify_message(pub, a, sd.signedAttrsAsSent, signature);
    return rc;
  }
  // No signed attributes: the signature covers the content itself.
  // SM2 signs the digest of Z followed by the content.
  Bytes z, d;
  if (a.scheme == Scheme::Sm2 && !sm2_z(x.get(), z)) return kVerifyFailed;
  if (!digest_fed(a.md, a.scheme == Scheme::Sm2 ? &z : nullptr, content, d)) return kIo;
  return verify_digest(pub, a, d.data(), d.size(), signature);
}

// A non-null path wins, and data and n are then ignored. A file that cannot be opened or read ends
// as kIo.
int verify_signed_data(const SignedData& sd, const std::uint8_t* data, std::size_t n, const std::string* path) {
  if (!path) return verify_signed_feed(sd, memory_feed(data, n));
  return verify_signed_feed(sd, [path](EVP_MD_CTX* c) {
    std::FILE* f = std::fopen(path->c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> buf(1 << 20);
    std::size_t k;
    bool ok = true;
    while (ok && (k = std::fread(buf.data(), 1, buf.size(), f)) > 0) ok = EVP_DigestUpdate(c, buf.data(), k) == 1;
    // fread returns 0 both at the end of the file and on an error. Without this test a broken read
    // would pass as shorter content and be reported as a bad signature.
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
  });
}

// The pieces are hashed in list order as one stream, so "ab" then "c" gives the digest of "abc".
// Empty pieces are skipped, and their pointers may be null.
int verify_signed_spans(const SignedData& sd, const std::vector<Span>& content) {
  return verify_signed_feed(sd, [&content](EVP_MD_CTX* c) {
    for (const Span& piece : content)
      if (piece.second && EVP_DigestUpdate(c, piece.first, piece.second) != 1) return false;
    return true;
  });
}

int verify_pkcs1_spans(const std::uint8_t* cert, std::size_t certLength, const Bytes& signature,
                       const std::vector<Span>& content) {
  X509Ptr x = parse_cert(cert, certLength);
  EVP_PKEY* pub = x ? X509_get0_pubkey(x.get()) : nullptr;
  if (!pub) return kBadArgument;
  if (!EVP_PKEY_is_a(pub, "RSA")) return not_supported("a PKCS#1 signature by a key that is not RSA");
  if (signature.empty()) return kVerifyFailed;
  // The digest algorithm is the one the signer named in its DigestInfo: recovered first,
  // then the whole signature is checked again over the digest of the content.
  Bytes info(static_cast<std::size_t>(std::max(EVP_PKEY_get_size(pub), 1)));
  // Goes in as the buffer's capacity and comes out as the number of bytes recovered, so only that
  // many are parsed.
  std::size_t infoLength = info.size();
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(pub, nullptr);
  // No signature digest is set on this context, so OpenSSL returns the whole DigestInfo instead of
  // checking it and returning the bare digest.
  const bool recovered = pc && EVP_PKEY_verify_recover_init(pc) == 1 &&
                         EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PADDING) > 0 &&
                         EVP_PKEY_verify_recover(pc, info.data(), &infoLength, signature.data(), signature.size()) == 1;
  EVP_PKEY_CTX_free(pc);
  ERR_clear_error();
  if (!recovered) return kVerifyFailed;
  der::Node top;
  std::vector<der::Node> fields, alg;
  // A DigestInfo has exactly two fields, the algorithm and the digest value. Only the algorithm is
  // used from here; the value is compared when verify_digest checks the signature against the
  // computed digest.
  if (!der::read(info.data(), infoLength, top) || top.tag != 0x30 || !der::children(top, fields) || fields.size() != 2 ||
      fields[0].tag != 0x30 || !der::children(fields[0], alg) || alg.empty())
    return kVerifyFailed;
  const std::string oid = der::oid_text(alg[0]);
  const DigestName* d = digest_by_oid(oid);
  if (!d || std::string(d->name) == "SM3") return not_supported("PKCS#1 digest " + digest_label(oid));
  Algorithm a;
  a.md = EVP_get_digestbyname(d->name);
  if (!a.md) return not_supported("PKCS#1 digest " + std::string(d->name));
  Bytes digest;
  const Feed feed = [&content](EVP_MD_CTX* c) {
    for (const Span& piece : content)
      if (piece.second && EVP_DigestUpdate(c, piece.first, piece.second) != 1) return false;
    return true;
  };
  if (!digest_fed(a.md, nullptr, feed, digest)) return kIo;
  return verify_digest(pub, a, digest.data(), digest.size(), signature);
}

// ------------------------------------------------------------------ time stamps

namespace {

// One overload for each OpenSSL type held in Own. Using Own with a further type needs an overload
// here, or it does not compile.
struct CmsFree {
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};
template <typename T>
using Own = std::unique_ptr<T, CmsFree>;

// why may be null. It is written only on failure, so after kOk the caller's string is as it was.
int fail(std::string* why, int code, const std::string& text) {
  if (why) *why = text;
  return code;
}

// Measures, then encodes. An encoding error gives a negative length, which is clamped to 0 and
// yields an empty result.
Bytes der_of(X509* x) {
  Bytes out(static_cast<std::size_t>(std::max(0, i2d_X509(x, nullptr))));
  unsigned char* p = out.data();
  if (!out.empty()) i2d_X509(x, &p);
  return out;
}

Bytes issuer_der(X509* x) {
  X509_NAME* n = X509_get_issuer_name(x);
  Bytes out(static_cast<std::size_t>(std::max(0, i2d_X509_NAME(n, nullptr))));
  unsigned char* p = out.data();
  if (!out.empty()) i2d_X509_NAME(n, &p);
  return out;
}

// The first ESSCertID(v2) of a signing-certificate attribute value names the signer: its hash
// of the certificate, and its issuer and serial when given.
bool ess_names_signer(const ASN1_STRING* value, bool v2, X509* signer, std::string* why) {
  // The value is a SEQUENCE whose first element is the list of certificate IDs. Only the first ID
  // is examined; later IDs and anything after the list are ignored.
  der::Node attr;
  std::vector<der::Node> top, ids, id;
  if (!der::read(ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value)), attr) ||
      attr.tag != 0x30 || !der::children(attr, top) || top.empty() || top[0].tag != 0x30 ||
      !der::children(top[0], ids) || ids.empty() || !der::children(ids[0], id) || id.empty()) {
    if (why) *why = "the signing-certificate attribute cannot be read";
    return false;
  }
  // k is the position of the hash within the ID. Version 1 has it at 0 with SHA-1. Version 2 has
  // it at 0 with SHA-256 when no algorithm is given, or at 1 after an explicit
  // AlgorithmIdentifier.
  std::size_t k = 0;
  const EVP_MD* md = EVP_sha1();
  if (v2) {
    md = EVP_sha256();
    if (id[k].tag == 0x30) {
      std::vector<der::Node> alg;
      const DigestName* d = der::children(id[k], alg) && !alg.empty() ? digest_by_oid(der::oid_text(alg[0])) : nullptr;
      md = d ? EVP_get_digestbyname(d->name) : nullptr;
      ++k;
    }
  }
  if (!md || k >= id.size() || id[k].tag != 0x04) {
    if (why) *why = "the signing-certificate attribute's hash cannot be read";
    return false;
  }
  // The hash covers the complete certificate, so a reissue with the same issuer and serial but a
  // new key does not match.
  const Bytes cert = der_of(signer);
  Bytes h;
  if (!digest_data(md, cert.data(), cert.size(), h) || h != id[k].value()) {
    if (why) *why = "the signing-certificate attribute names another certificate";
    return false;
  }
  // The issuer and serial are optional. When they are absent the hash alone decides; when present,
  // both must match as well.
  if (k + 1 < id.size()) {
    // IssuerSerial: GeneralNames (a directoryName among them) and the serial number.
    std::vector<der::Node> is, names;
    if (!der::children(id[k + 1], is) || is.size() < 2 || !der::children(is[0], names)) {
      if (why) *why = "the signing-certificate attribute's issuer cannot be read";
      return false;
    }
    ASN1_INTEGER* serial = nullptr;
    const unsigned char* p = is[1].begin;
    // d2i_ASN1_INTEGER wants the whole element, tag and length included, hence begin and total
    // instead of the content.
    serial = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(is[1].total));
    const bool serial_ok = serial && ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(signer)) == 0;
    ASN1_INTEGER_free(serial);
    bool issuer_ok = false;
    const Bytes issuer = issuer_der(signer);
    for (const der::Node& g : names) {
      std::vector<der::Node> dn;
      // The tag 0xA4 is the explicit directoryName choice around a single Name. The comparison is
      // byte for byte, so the same name in another string type does not match. One matching entry
      // is enough.
      if (g.tag == 0xA4 && der::children(g, dn) && dn.size() == 1 && dn[0].raw() == issuer) issuer_ok = true;
    }
    if (!serial_ok || !issuer_ok) {
      if (why) *why = "the signing-certificate attribute names another issuer or serial";
      return false;
    }
  }
  return true;
}

// Reads the time as UTC, whatever the local zone. A missing or unreadable time gives -1, and the
// caller refuses every negative value, which also excludes times before 1970.
long long tm_to_unix(const ASN1_GENERALIZEDTIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return -1;
  return static_cast<long long>(timegm(&tm));
}

}  // namespace

// Looks only at the structure and the content type; no signature is checked. Input that does not
// parse is an ordinary "no", so its OpenSSL errors are cleared.
bool is_timestamp_token(const std::uint8_t* p, std::size_t n) {
  const unsigned char* q = p;
  Own<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &q, static_cast<long>(n)));
  ERR_clear_error();
  if (!cms) return false;
  const ASN1_OBJECT* type = CMS_get0_eContentType(cms.get());
  return type && OBJ_obj2nid(type) == NID_id_smime_ct_TSTInfo;
}

int check_timestamp_token(const Bytes& token, const Feed& feed, const TimeStampTrust& trust, std::string* why) {
  // The order is signature, authority, signing-certificate attribute, imprint, so TSTInfo is
  // parsed only from content whose signature has verified. si points into cms and signer into
  // candidates; both owners must live to the end of the function.
  const unsigned char* p = token.data();
  Own<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token.size())));
  if (!cms) {
    ERR_clear_error();
    return fail(why, kVerifyFailed, "not a time-stamp token");
  }
  const ASN1_OBJECT* type = CMS_get0_eContentType(cms.get());
  if (!type || OBJ_obj2nid(type) != NID_id_smime_ct_TSTInfo) return fail(why, kVerifyFailed, "not a time-stamp token");
  // The token's signature over its TSTInfo, by the certificate its SignerIdentifier names.
  // Certificates are looked for in the token first, then among the trusted ones (for a token
  // that carries none). An authority may have reissued its certificate under the same issuer
  // and serial with a new key, so every certificate that matches is tried, not the first only.
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  if (!infos || sk_CMS_SignerInfo_num(infos) != 1) return fail(why, kVerifyFailed, "the token has not exactly one signer");
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);
  std::vector<X509Ptr> candidates;
  STACK_OF(X509)* own = CMS_get1_certs(cms.get());
  for (int i = 0; i < sk_X509_num(own); ++i) {
    X509* c = sk_X509_value(own, i);
    // The stack's references are released right after the loop, so each candidate needs its own. A
    // token without certificates gives a null stack, for which the count is -1 and the loop does
    // not run.
    X509_up_ref(c);
    candidates.emplace_back(c);
  }
  sk_X509_pop_free(own, X509_free);
  for (X509* a : trust.anchors) {
    X509_up_ref(a);
    candidates.emplace_back(a);
  }
  X509* signer = nullptr;
  Own<BIO> out;
  for (const X509Ptr& c : candidates) {
    if (CMS_SignerInfo_cert_cmp(si, c.get()) != 0) continue;
    CMS_SignerInfo_set1_signer_cert(si, c.get());
    // Each attempt gets a fresh buffer, so output from a failed one cannot mix with the TSTInfo
    // parsed later.
    Own<BIO> content(BIO_new(BIO_s_mem()));
    // OpenSSL checks only the signature here. Its own chain check is switched off because trust is
    // tested below at genTime, and CMS_NOINTERN keeps it from picking a signer among the token's
    // certificates in place of the candidate just set.
    const int ok = content ? CMS_verify(cms.get(), nullptr, nullptr, nullptr, content.get(),
                                        CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY | CMS_NOINTERN)
                           : 0;
    ERR_clear_error();
    if (ok == 1) {
      signer = c.get();
      out = std::move(content);
      break;
    }
    CMS_SignerInfo_set1_signer_cert(si, nullptr);
  }
  if (!signer) return fail(why, kVerifyFailed, "the token's signature does not verify");
  Own<TS_TST_INFO> info(d2i_TS_TST_INFO_bio(out.get(), nullptr));
  if (!info) return fail(why, kVerifyFailed, "the token holds no TSTInfo");
  const long long gen = tm_to_unix(TS_TST_INFO_get_time(info.get()));
  if (gen < 0) return fail(why, kVerifyFailed, "the token's genTime cannot be read");

  // The authority: timeStamping usage, valid at genTime, chained to a trusted certificate.
  const uint32_t flags = X509_get_extension_flags(signer);
  if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_TIMESTAMP))
    return fail(why, kVerifyFailed, "the authority's certificate lacks the timeStamping key usage");
  // Tested at the token's time, not now, so a certificate that has expired since does not fail
  // this test.
  if (check_validity(signer, gen) != kOk)
    return fail(why, kVerifyFailed, "the authority's certificate was not valid at the token's time");
  std::vector<X509Ptr> anchors;
  for (X509* a : trust.anchors) {
    // The raw pointers belong to the caller. The extra reference balances the release when anchors
    // is destroyed.
    X509_up_ref(a);
    anchors.emplace_back(a);
  }
  // The token's own certificates are handed over apart from the anchors, so carrying a certificate
  // does not make it trusted.
  std::vector<Bytes> intermediates;
  STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
  for (int i = 0; i < sk_X509_num(certs); ++i) intermediates.push_back(der_of(sk_X509_value(certs, i)));
  sk_X509_pop_free(certs, X509_free);
  if (anchors.empty()) return fail(why, kVerifyFailed, "no time-stamp authority is trusted");
  if (check_chain(signer, anchors, intermediates) != kOk)
    return fail(why, kVerifyFailed, "the time-stamp authority is not trusted");

  // ESS: the signed attributes name the certificate that signed.
  const ASN1_STRING* v1 = static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(
      si, OBJ_nid2obj(NID_id_smime_aa_signingCertificate), -3, V_ASN1_SEQUENCE));
  // With -3 the attribute must occur once and hold a single value; otherwise the result is null,
  // as if it were absent. When both versions are found, both must name the signer.
  const ASN1_STRING* v2 = static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(
      si, OBJ_nid2obj(NID_id_smime_aa_signingCertificateV2), -3, V_ASN1_SEQUENCE));
  ERR_clear_error();
  if (!v1 && !v2) return fail(why, kVerifyFailed, "the token has no signing-certificate attribute");
  std::string ess_why;
  if ((v1 && !ess_names_signer(v1, false, signer, &ess_why)) || (v2 && !ess_names_signer(v2, true, signer, &ess_why)))
    return fail(why, kVerifyFailed, ess_why);

  // The imprint: an accepted digest, of the data.
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_OBJECT* algo_obj = nullptr;
  X509_ALGOR_get0(&algo_obj, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
  char oid[80] = {0};
  // The final 1 asks for the numeric form, which is what kDigests holds; a name such as sha256
  // would never match.
  if (algo_obj) OBJ_obj2txt(oid, sizeof oid, algo_obj, 1);
  const DigestName* d = digest_by_oid(oid);
  if (!d || d->bits < 80 || (d->bits < 128 && !(trust.allowSha1 && std::strcmp(d->name, "SHA1") == 0)))
    return fail(why, kNotSupported,
                "the imprint's digest " + (d ? std::string(d->name) : digest_label(oid)) + " is not accepted");
  if (!feed) return kOk;  // the caller compares the imprint elsewhere
  const EVP_MD* md = EVP_get_digestbyname(d->name);
  Bytes h;
  if (!md || !digest_fed(md, nullptr, feed, h)) return fail(why, kIo, "the data cannot be read");
  // Lengths are compared before memcmp, which reads h.size() bytes from the imprint.
  const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
  if (!digest || static_cast<std::size_t>(ASN1_STRING_length(digest)) != h.size() ||
      std::memcmp(ASN1_STRING_get0_data(digest), h.data(), h.size()) != 0)
    return fail(why, kVerifyFailed, "the token's imprint is not the digest of the data");
  return kOk;
}

int verify_timestamp_token(const Bytes& token, const Bytes& data, const TimeStampTrust& trust, std::string* why) {
  // The feed is set even for empty data, so the imprint is still compared, then with the digest of
  // zero bytes.
  return check_timestamp_token(token, memory_feed(data.data(), data.size()), trust, why);
}

}  // namespace vemo::softdev
