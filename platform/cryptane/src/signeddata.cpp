// Detached SignedData: building (PKCS#7/CMS for RSA, GM/T 0010 for SM2), parsing,
// checking, and RFC 3161 time-stamp tokens over the signature value.
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>

#include "der.h"
#include "softdevice.h"

namespace vemo::softdev {

namespace {

// Building picks the PKCS#7 or the GM identifiers by the certificate's key type; parsing sets `gm`
// from the outer type alone.
constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";
constexpr const char* kOidData = "1.2.840.113549.1.7.1";
constexpr const char* kOidGmSignedData = "1.2.156.10197.6.1.4.2.2";
constexpr const char* kOidGmData = "1.2.156.10197.6.1.4.2.1";
constexpr const char* kOidSha256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* kOidSha1 = "1.3.14.3.2.26";
constexpr const char* kOidSm3 = "1.2.156.10197.1.401";
constexpr const char* kOidRsa = "1.2.840.113549.1.1.1";
constexpr const char* kOidSm2Sign = "1.2.156.10197.1.301.1";
constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
constexpr const char* kOidTimeStampToken = "1.2.840.113549.1.9.16.2.14";

using der::Bytes;
using der::Node;

// `value` must already be DER; it becomes the single member of the attribute's value SET.
Bytes attribute(const char* oid, const Bytes& value) { return der::seq({der::oid(oid), der::set_of({value})}); }

// i2d runs twice for each part, first with null to learn the length, then to write. The writing
// call moves the pointer it is given past the output, hence the separate `p`.
Bytes cert_issuer_serial(X509* x) {
  Bytes name(i2d_X509_NAME(X509_get_issuer_name(x), nullptr));
  unsigned char* p = name.data();
  i2d_X509_NAME(X509_get_issuer_name(x), &p);
  Bytes serial(i2d_ASN1_INTEGER(X509_get0_serialNumber(x), nullptr));
  p = serial.data();
  i2d_ASN1_INTEGER(X509_get0_serialNumber(x), &p);
  return der::seq({name, serial});
}

// Gives seconds since 1970 in UTC, or -1 when the tag is neither time type or the digits do not
// scan. The content is copied first because sscanf needs terminated text.
long long parse_time(const Node& n) {
  std::string s(reinterpret_cast<const char*>(n.content), n.length);
  std::tm tm{};
  int used = 0;
  if (n.tag == 0x17) {  // UTCTime YYMMDDhhmmssZ
    if (std::sscanf(s.c_str(), "%2d%2d%2d%2d%2d%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &used) != 6)
      return -1;
    // tm_year counts from 1900, so 49 becomes 149 (2049) while 50 stays as it is (1950).
    if (tm.tm_year < 50) tm.tm_year += 100;
  } else if (n.tag == 0x18) {
    if (std::sscanf(s.c_str(), "%4d%2d%2d%2d%2d%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &used) != 6)
      return -1;
    tm.tm_year -= 1900;
  } else {
    return -1;
  }
  // tm_mon counts from 0. timegm takes the fields as UTC, so the machine's time zone does not
  // shift the result.
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm));
}

ASN1_INTEGER* random_integer() {
  unsigned char b[8];
  if (RAND_bytes(b, sizeof b) != 1) return nullptr;
  // With the top bit clear the number fits in eight DER content bytes; with it set, DER would need
  // a leading zero byte to keep the number positive.
  b[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(b, sizeof b, nullptr);
  ASN1_INTEGER* i = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  return i;
}

// A fresh random serial for each token means no counter has to be stored between runs.
ASN1_INTEGER* random_serial(TS_RESP_CTX*, void*) { return random_integer(); }

}  // namespace

// Null for an unknown identifier. It knows more digests than make_signed_data writes, which is
// SHA-256 or SM3.
const EVP_MD* md_by_oid(const std::string& oid) {
  if (oid == kOidSha256) return EVP_sha256();
  if (oid == kOidSm3) return EVP_sm3();
  if (oid == kOidSha1) return EVP_sha1();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  return nullptr;
}

// Plays both sides of RFC 3161 within the process: it builds a request over the SHA-256 of `data`,
// then lets OpenSSL's responder answer it with the authority's certificate and key. `token`
// receives the token alone, without the response around it, and is written just on success.
int make_timestamp_token(X509* tsaCert, EVP_PKEY* tsaKey, const std::string& policy, const Bytes& data,
                         Bytes& token) {
  if (!tsaCert || !tsaKey) return kNoTimestamp;
  Bytes imprint;
  if (!digest_data(EVP_sha256(), data.data(), data.size(), imprint)) return kGeneral;
  int rc = kNoTimestamp;
  TS_REQ* req = TS_REQ_new();
  TS_MSG_IMPRINT* mi = TS_MSG_IMPRINT_new();
  X509_ALGOR* alg = X509_ALGOR_new();
  X509_ALGOR_set0(alg, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(mi, alg);
  TS_MSG_IMPRINT_set_msg(mi, imprint.data(), static_cast<int>(imprint.size()));
  TS_REQ_set_version(req, 1);
  TS_REQ_set_msg_imprint(req, mi);
  // Asks for the authority's certificate inside the token; timestamp_info looks for the signer
  // there and supplies no certificates of its own.
  TS_REQ_set_cert_req(req, 1);
  ASN1_INTEGER* nonce = random_integer();
  TS_REQ_set_nonce(req, nonce);
  BIO* in = BIO_new(BIO_s_mem());
  // The responder reads its request as DER from a BIO, so the request object has to be encoded
  // first.
  i2d_TS_REQ_bio(in, req);

  TS_RESP_CTX* ctx = TS_RESP_CTX_new();
  ASN1_OBJECT* pol = OBJ_txt2obj(policy.empty() ? "1.2.156.112599.2.1" : policy.c_str(), 1);
  TS_RESP* resp = nullptr;
  // The request's digest must be on the responder's list (add_md), or the request is rejected.
  // set_signer_cert refuses a certificate that is not meant for time-stamping, which leaves the
  // result at kNoTimestamp.
  if (ctx && pol && TS_RESP_CTX_set_signer_cert(ctx, tsaCert) == 1 && TS_RESP_CTX_set_signer_key(ctx, tsaKey) == 1 &&
      TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256()) == 1 && TS_RESP_CTX_set_def_policy(ctx, pol) == 1 &&
      TS_RESP_CTX_add_md(ctx, EVP_sha256()) == 1 && TS_RESP_CTX_set_accuracy(ctx, 1, 0, 0) == 1) {
    TS_RESP_CTX_set_serial_cb(ctx, random_serial, nullptr);
    resp = TS_RESP_create_response(ctx, in);
  }
  if (resp) {
    TS_STATUS_INFO* st = TS_RESP_get_status_info(resp);
    PKCS7* tok = TS_RESP_get_token(resp);
    // Status 0 means granted. A refusal also comes back as a response object, but without a token.
    if (st && ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(st)) == 0 && tok) {
      int n = i2d_PKCS7(tok, nullptr);
      if (n > 0) {
        token.resize(n);
        unsigned char* p = token.data();
        i2d_PKCS7(tok, &p);
        rc = kOk;
      }
    }
  }
  // `tok` belongs to the response, so it must be encoded before this call. The failure paths meet
  // here too: the free functions accept null.
  TS_RESP_free(resp);
  ASN1_OBJECT_free(pol);
  TS_RESP_CTX_free(ctx);
  BIO_free(in);
  ASN1_INTEGER_free(nonce);
  TS_MSG_IMPRINT_free(mi);
  X509_ALGOR_free(alg);  // the imprint and the request keep copies
  TS_REQ_free(req);
  return rc;
}

// Reads the time and the authority's certificate, whichever the caller passes a pointer for. kOk
// means the token was decoded and the wanted parts were found, not that its signature was checked.
// On kNotFound the time has already been filled in.
int timestamp_info(const Bytes& token, std::string* genTime, Bytes* tsaCertDer) {
  const unsigned char* p = token.data();
  PKCS7* tok = d2i_PKCS7(nullptr, &p, static_cast<long>(token.size()));
  if (!tok) return kNoTimestamp;
  int rc = kNoTimestamp;
  TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(tok);
  if (info) {
    rc = kOk;
    if (genTime) {
      const ASN1_GENERALIZEDTIME* t = TS_TST_INFO_get_time(info);
      genTime->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), ASN1_STRING_length(t));
    }
    if (tsaCertDer) {
      STACK_OF(X509)* signers = PKCS7_get0_signers(tok, nullptr, 0);
      if (signers && sk_X509_num(signers) > 0) {
        X509* x = sk_X509_value(signers, 0);
        int n = i2d_X509(x, nullptr);
        tsaCertDer->resize(n);
        unsigned char* q = tsaCertDer->data();
        i2d_X509(x, &q);
      } else {
        rc = kNotFound;
      }
      // The stack is the caller's but the certificates in it belong to `tok`, so the stack alone
      // is freed, and before `tok`.
      sk_X509_free(signers);
    }
    TS_TST_INFO_free(info);
  }
  PKCS7_free(tok);
  return rc;
}

int make_signed_data(EVP_PKEY* key, X509* cert, const Bytes& contentDigest, const SignOptions& opt, Bytes& out) {
  if (!key) return kNotLoggedIn;
  if (!cert) return kBadArgument;
  KeyType t = key_type(key);
  // The builder below picks its algorithm identifiers from the certificate alone, so a key of the
  // other kind would give a signature labelled with the wrong algorithm.
  if (t == KeyType::Other || cert_type(cert) != t) return kSignFailed;
  return make_signed_data(
      cert, [key](const Bytes& tbs, Bytes& sig) { return sign_raw(key, tbs.data(), tbs.size(), sig); }, contentDigest,
      opt, out);
}

// `sign` receives the encoded attributes and returns the signature value; its error codes are
// passed on unchanged. `contentDigest` must be SM3 for an SM2 certificate and SHA-256 for an RSA
// one, since the digest is labelled by the certificate's type. `out` is assigned in the last step,
// after everything else has succeeded.
int make_signed_data(X509* cert, const RawSigner& sign, const Bytes& contentDigest, const SignOptions& opt,
                     Bytes& out) {
  if (!cert || !sign) return kBadArgument;
  KeyType t = cert_type(cert);
  if (t == KeyType::Other) return kSignFailed;
  const bool gm = t == KeyType::Sm2;
  try {
    Bytes digestAlg = der::seq({der::oid(gm ? kOidSm3 : kOidSha256)});
    Bytes sigAlg = gm ? der::seq({der::oid(kOidSm2Sign)}) : der::seq({der::oid(kOidRsa), der::null()});
    long long when = opt.signingTime ? opt.signingTime : static_cast<long long>(std::time(nullptr));
    // The signature covers these attributes, not the content itself; messageDigest is what ties
    // the content to it.
    std::vector<Bytes> attrs = {
        attribute(kOidContentType, der::oid(gm ? kOidGmData : kOidData)),
        attribute(kOidSigningTime, der::utc_time(when)),
        attribute(kOidMessageDigest, der::octets(contentDigest)),
    };
    Bytes signedSet = der::set_of(attrs);  // what the signature covers (SET tag)
    Bytes sig;
    int rc = sign(signedSet, sig);
    if (rc != kOk) return rc;
    Bytes signedImplicit = signedSet;
    // In the message the attributes carry the implicit tag [0] instead of SET. Only the first byte
    // changes from 0x31 to 0xA0, so a verifier that puts 0x31 back gets the signed bytes again.
    signedImplicit[0] = 0xA0;

    std::vector<Bytes> si = {der::integer(1), cert_issuer_serial(cert), digestAlg, signedImplicit, sigAlg,
                             der::octets(sig)};
    // The stamp is made over the signature value, so it has to follow signing. When a stamp was
    // asked for and fails, the whole operation fails instead of returning an unstamped signature.
    if (opt.tsaCert && opt.tsaKey) {
      Bytes token;
      rc = make_timestamp_token(opt.tsaCert, opt.tsaKey, opt.tsaPolicy, sig, token);
      if (rc != kOk) return rc;
      Bytes unsignedSet = der::set_of({attribute(kOidTimeStampToken, token)});
      // Implicit tag [1]: unsigned attributes, outside what the signature covers.
      unsignedSet[0] = 0xA1;
      si.push_back(unsignedSet);
    }
    Bytes certDer(i2d_X509(cert, nullptr));
    unsigned char* p = certDer.data();
    i2d_X509(cert, &p);

    // The inner content info holds a type and no content, which makes the signature detached.
    Bytes signedData = der::seq({
        der::integer(1),
        der::set_of({digestAlg}),
        der::seq({der::oid(gm ? kOidGmData : kOidData)}),
        der::tlv(0xA0, certDer),
        der::set_of({der::seq(si)}),
    });
    out = der::seq({der::oid(gm ? kOidGmSignedData : kOidSignedData), der::tlv(0xA0, signedData)});
    return kOk;
  } catch (const std::exception&) {
    return kSignFailed;
  }
}

// Reads the structure and verifies nothing. Just the first signer is taken. kOk with an empty
// `signerCert` means that no enclosed certificate matches that signer; after kBadArgument `out`
// may be partly filled.
int parse_signed_data(const std::uint8_t* data, std::size_t n, SignedData& out) {
  out = SignedData();
  Node ci;
  std::vector<Node> k;
  if (!der::read(data, n, ci) || ci.tag != 0x30 || !der::children(ci, k) || k.size() < 2) return kBadArgument;
  std::string type = der::oid_text(k[0]);
  if (type == kOidGmSignedData)
    out.gm = true;
  else if (type != kOidSignedData)
    return kBadArgument;
  std::vector<Node> w;
  if (k[1].tag != 0xA0 || !der::children(k[1], w) || w.size() != 1 || w[0].tag != 0x30) return kBadArgument;
  std::vector<Node> sd;
  if (!der::children(w[0], sd) || sd.size() < 4) return kBadArgument;
  // encapContentInfo: the content itself when it is not detached.
  std::vector<Node> eci;
  if (sd[2].tag == 0x30 && der::children(sd[2], eci) && eci.size() >= 2 && eci[1].tag == 0xA0) {
    std::vector<Node> inner;
    if (!der::children(eci[1], inner) || inner.size() != 1 || !der::string_value(inner[0], out.content))
      return kBadArgument;
    out.encapsulated = true;
  }
  // Certificates [0] and CRLs [1] are both optional, so `i` steps over those present to reach the
  // SET of signers.
  std::size_t i = 3;
  if (i < sd.size() && sd[i].tag == 0xA0) {
    std::vector<Node> certs;
    if (!der::children(sd[i], certs)) return kBadArgument;
    for (auto& c : certs)
      if (c.tag == 0x30) out.certs.push_back(c.raw());
    ++i;
  }
  if (i < sd.size() && sd[i].tag == 0xA1) ++i;  // CRLs are not used
  if (i >= sd.size() || sd[i].tag != 0x31) return kBadArgument;
  std::vector<Node> signers, s;
  if (!der::children(sd[i], signers) || signers.empty() || !der::children(signers[0], s) || s.size() < 5)
    return kBadArgument;
  // s: version, sid, digestAlgorithm, [0] signedAttrs?, signatureAlgorithm, signature, [1] unsigned?
  std::vector<Node> alg;
  if (!der::children(s[2], alg) || alg.empty()) return kBadArgument;
  out.digestOid = der::oid_text(alg[0]);
  std::size_t j = 3;
  if (s[j].tag == 0xA0) {
    // The signature covers the DER form of the attributes with the SET tag, whatever
    // encoding (DER or BER) they arrived in.
    if (!der::to_der(s[j], out.signedAttrs, 0x31)) return kBadArgument;
    // The received bytes are kept beside the DER form when the two differ, so an empty
    // `signedAttrsAsSent` means there is no second form to consider.
    Bytes sent = s[j].raw();
    sent[0] = 0x31;
    if (sent != out.signedAttrs) out.signedAttrsAsSent = std::move(sent);
    std::vector<Node> attrs;
    if (!der::children(s[j], attrs)) return kBadArgument;
    for (auto& a : attrs) {
      std::vector<Node> av, vals;
      if (!der::children(a, av) || av.size() != 2 || !der::children(av[1], vals) || vals.empty()) continue;
      std::string oid = der::oid_text(av[0]);
      // Clearing 0x20 drops the constructed bit, so 0x24 and 0x04 both count as an octet string.
      if (oid == kOidMessageDigest && (vals[0].tag & ~0x20) == 0x04 && !der::string_value(vals[0], out.messageDigest))
        return kBadArgument;
      if (oid == kOidSigningTime) out.signingTime = parse_time(vals[0]);
    }
    ++j;
  }
  // `j` is at the signature algorithm: 3 without signed attributes, 4 with them. Five elements are
  // therefore enough without attributes, but with them j + 1 is 5 and the message is refused.
  if (j + 1 >= s.size() || (s[j + 1].tag & ~0x20) != 0x04 || !der::string_value(s[j + 1], out.signature))
    return kBadArgument;
  std::vector<Node> salg;
  if (der::children(s[j], salg) && !salg.empty()) {
    out.sigAlgOid = der::oid_text(salg[0]);
    // A NULL parameter (0x05) is treated like an absent one; real parameters, such as those of
    // RSA-PSS, are kept whole.
    if (salg.size() > 1 && salg[1].tag != 0x05) out.sigAlgParams = salg[1].raw();
  }
  if (j + 2 < s.size() && s[j + 2].tag == 0xA1) {
    std::vector<Node> attrs;
    // Unlike the signed attributes, unreadable unsigned ones are passed over. If several time
    // stamps are present, the last one is kept.
    if (der::children(s[j + 2], attrs)) {
      for (auto& a : attrs) {
        std::vector<Node> av, vals;
        if (!der::children(a, av) || av.size() != 2 || !der::children(av[1], vals) || vals.empty()) continue;
        if (der::oid_text(av[0]) == kOidTimeStampToken) out.timeStampToken = vals[0].raw();
      }
    }
  }
  // The signer: issuerAndSerialNumber or subjectKeyIdentifier.
  for (auto& c : out.certs) {
    X509Ptr x = parse_cert(c.data(), c.size());
    if (!x) continue;
    bool match = false;
    if (s[1].tag == 0x30) {
      std::vector<Node> is;
      if (der::children(s[1], is) && is.size() == 2) {
        // d2i needs the whole element with its tag and length, hence `begin` and `total` instead
        // of `content` and `length`.
        const unsigned char* p = is[0].begin;
        X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(is[0].total));
        p = is[1].begin;
        ASN1_INTEGER* serial = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(is[1].total));
        match = name && serial && X509_NAME_cmp(name, X509_get_issuer_name(x.get())) == 0 &&
                ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(x.get())) == 0;
        X509_NAME_free(name);
        ASN1_INTEGER_free(serial);
      }
    } else if (s[1].tag == 0x80) {
      // The [0] form carries the bare key identifier, so its bytes are compared with the
      // certificate's extension; a certificate without that extension cannot match.
      const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x.get());
      match = ski && static_cast<std::size_t>(ASN1_STRING_length(ski)) == s[1].length &&
              std::memcmp(ASN1_STRING_get0_data(ski), s[1].content, s[1].length) == 0;
    }
    if (match) {
      out.signerCert = c;
      break;
    }
  }
  return kOk;
}

}  // namespace vemo::softdev
