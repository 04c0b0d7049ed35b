/*
 * Builds time-stamp requests, has OpenSSL answer them with signed tokens, and checks tokens
 * through the software device's verifier. A request from MakeRequest goes to IssueToken with the
 * authority's settings; the token then goes to VerifyToken with the same data, and TokenTime reads
 * its time. Requests and tokens pass between them as DER held in byte strings, and an output
 * string is assigned only on success. Smart pointers release the OpenSSL objects they hold on
 * early returns, while big numbers and DER buffers are freed by hand.
 */
#include "timestamp/tsa.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "softdevice.h"
#include "win32/win32.h"

namespace vts {

const char* const kSettingsKey = "HKEY_CURRENT_USER\\Software\\Vemo\\TimeStamp";

namespace {

// Takes only free functions returning void, which is why BIOs below use BIO_free_all: BIO_free
// returns an int.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
template <class T, void (*F)(T*)>
using Ptr = std::unique_ptr<T, Deleter<T, F>>;

// The passphrase file must belong to the user and be closed to everyone else.
std::optional<std::string> ReadPass(const std::string& path) {
  // No path means an empty passphrase, as for a plain key; nullopt is kept for a file that is
  // refused.
  if (path.empty()) return std::string();
  struct stat st {};
  // stat follows links, so the target is what gets judged. Mode 0600 leaves nothing under the 077
  // mask and passes; 0640 leaves 040 and is refused.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  std::string pass;
  // Only the first line counts; the loop below then drops a '\r' left by a CRLF file.
  std::getline(f, pass);
  while (!pass.empty() && (pass.back() == '\r' || pass.back() == '\n')) pass.pop_back();
  return pass;
}

// Called by OpenSSL while it builds a response; the returned number passes to OpenSSL, which frees
// it. Returning null makes the response a rejection.
ASN1_INTEGER* SerialNumber(TS_RESP_CTX*, void*) {
  // 128 random bits: unique without a counter file.
  unsigned char buf[16];
  if (RAND_bytes(buf, sizeof buf) != 1) return nullptr;
  // Clears the top bit, so 0x9c becomes 0x1c: DER then needs no leading zero byte and the serial
  // fits in 16 bytes.
  buf[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(buf, sizeof buf, nullptr);
  ASN1_INTEGER* serial = bn ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
  BN_free(bn);
  return serial;
}

}  // namespace

// CertFile alone decides whether an authority exists. A missing key file shows later, as
// kNoAuthority from IssueToken, and missing roots as kNotVerified from VerifyToken.
std::optional<Authority> ConfiguredAuthority() {
  auto cert = vw::reg::GetString(kSettingsKey, "CertFile");
  if (!cert || cert->empty()) return std::nullopt;
  Authority a;
  a.certFile = *cert;
  a.keyFile = vw::reg::GetString(kSettingsKey, "KeyFile").value_or("");
  a.keyPassFile = vw::reg::GetString(kSettingsKey, "KeyPassFile").value_or("");
  // The default stands in only when the value is absent.
  a.policy = vw::reg::GetString(kSettingsKey, "Policy").value_or("1.2.156.112599.2.1");
  a.rootsFile = vw::reg::GetString(kSettingsKey, "Roots").value_or("");
  return a;
}

int MakeRequest(const Bytes& data, Bytes& request) {
  unsigned char digest[32];
  unsigned int dlen = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &dlen, EVP_sha256(), nullptr) != 1) return kBadArgument;
  Ptr<TS_REQ, TS_REQ_free> req(TS_REQ_new());
  Ptr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> imprint(TS_MSG_IMPRINT_new());
  Ptr<X509_ALGOR, X509_ALGOR_free> alg(X509_ALGOR_new());
  if (!req || !imprint || !alg) return kBadRequest;
  // The algorithm takes over the object it is given; the one from OBJ_nid2obj is a static table
  // entry, so nothing needs freeing.
  X509_ALGOR_set0(alg.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  unsigned char nonceBytes[8];
  RAND_bytes(nonceBytes, sizeof nonceBytes);
  nonceBytes[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr);
  Ptr<ASN1_INTEGER, ASN1_INTEGER_free> nonce(bn ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr);
  BN_free(bn);
  // These setters store copies, so imprint, algorithm and nonce still belong to their smart
  // pointers.
  if (!nonce || !TS_REQ_set_version(req.get(), 1) || !TS_MSG_IMPRINT_set_algo(imprint.get(), alg.get()) ||
      !TS_MSG_IMPRINT_set_msg(imprint.get(), digest, static_cast<int>(dlen)) ||
      !TS_REQ_set_msg_imprint(req.get(), imprint.get()) || !TS_REQ_set_nonce(req.get(), nonce.get()) ||
      !TS_REQ_set_cert_req(req.get(), 1))
    return kBadRequest;
  // Given a null pointer, i2d allocates the buffer itself, and the caller has to release it with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  int len = i2d_TS_REQ(req.get(), &der);
  if (len <= 0) return kBadRequest;
  request.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return kOk;
}

int IssueToken(const Authority& authority, const Bytes& request, Bytes& token) {
  if (request.empty()) return kBadRequest;
  Ptr<BIO, BIO_free_all> certBio(BIO_new_file(authority.certFile.c_str(), "r"));
  Ptr<X509, X509_free> cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
  auto pass = ReadPass(authority.keyPassFile);
  if (!cert || !pass) return kNoAuthority;
  Ptr<BIO, BIO_free_all> keyBio(BIO_new_file(authority.keyFile.c_str(), "r"));
  // With no callback, OpenSSL takes the last argument as a NUL-terminated passphrase. An empty one
  // is still a non-null pointer, so an encrypted key fails to load and no terminal prompt appears.
  Ptr<EVP_PKEY, EVP_PKEY_free> key(
      keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, pass->data()) : nullptr);
  // Wiped before the key is tested, so the passphrase is cleared on the failure path as well.
  OPENSSL_cleanse(pass->data(), pass->size());
  if (!key) return kNoAuthority;
  // The 1 admits dotted numbers only, not OpenSSL's object names.
  Ptr<ASN1_OBJECT, ASN1_OBJECT_free> policy(OBJ_txt2obj(authority.policy.c_str(), 1));
  Ptr<TS_RESP_CTX, TS_RESP_CTX_free> ctx(TS_RESP_CTX_new());
  // OpenSSL refuses a signer certificate not fit for time stamping, which ends here as
  // kIssueFailed. Since SHA-256 is the only digest added, a request over another digest is
  // rejected further down.
  if (!policy || !ctx || !TS_RESP_CTX_set_signer_cert(ctx.get(), cert.get()) ||
      !TS_RESP_CTX_set_signer_key(ctx.get(), key.get()) || !TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()) ||
      !TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) || !TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()))
    return kIssueFailed;
  TS_RESP_CTX_set_serial_cb(ctx.get(), SerialNumber, nullptr);
  TS_RESP_CTX_add_flags(ctx.get(), TS_ESS_CERT_ID_CHAIN);
  Ptr<BIO, BIO_free_all> in(BIO_new_mem_buf(request.data(), static_cast<int>(request.size())));
  // A malformed or refused request still gives a response object, carrying a rejecting status;
  // null means that not even that could be built. Hence the separate status test before the token
  // is taken.
  Ptr<TS_RESP, TS_RESP_free> resp(in ? TS_RESP_create_response(ctx.get(), in.get()) : nullptr);
  if (!resp) return kIssueFailed;
  TS_STATUS_INFO* status = TS_RESP_get_status_info(resp.get());
  if (ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status)) != TS_STATUS_GRANTED) return kBadRequest;
  // The token stays owned by the response, so it is encoded while resp lives and is not freed
  // here.
  PKCS7* tok = TS_RESP_get_token(resp.get());
  unsigned char* der = nullptr;
  int len = tok ? i2d_PKCS7(tok, &der) : 0;
  if (len <= 0) return kIssueFailed;
  token.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return kOk;
}

// kBadToken means the bytes do not parse as PKCS#7; later failures, an unreadable or empty roots
// file among them, give kNotVerified.
int VerifyToken(const Bytes& token, const Bytes& data, const std::string& rootsFile) {
  const auto* p = reinterpret_cast<const unsigned char*>(token.data());
  // Parsed only to tell the two codes apart; the verifier below works from the original bytes. d2i
  // moves the pointer it gets, hence the separate p.
  Ptr<PKCS7, PKCS7_free> tok(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
  ERR_clear_error();
  if (!tok) return kBadToken;
  // Every certificate of the roots file is trusted as it is, root or not; the authority's
  // issuer is found by its key, so a stranger of the same name in the file changes nothing.
  std::vector<vemo::softdev::X509Ptr> held;
  if (Ptr<BIO, BIO_free_all> roots(rootsFile.empty() ? nullptr : BIO_new_file(rootsFile.c_str(), "r")); roots)
    while (X509* x = PEM_read_bio_X509(roots.get(), nullptr, nullptr, nullptr)) held.emplace_back(x);
  // Reading to the end of a PEM file leaves a "no start line" error in OpenSSL's per-thread queue;
  // cleared so a later call does not find it.
  ERR_clear_error();
  if (held.empty()) return kNotVerified;
  vemo::softdev::TimeStampTrust trust;
  // The anchors are bare pointers into held, which must stay alive until verification is done.
  for (const auto& x : held) trust.anchors.push_back(x.get());
  const vemo::softdev::Bytes der(token.begin(), token.end()), value(data.begin(), data.end());
  return vemo::softdev::verify_timestamp_token(der, value, trust) == vemo::softdev::kOk ? kOk : kNotVerified;
}

// Reads the time without checking signature or chain, so it proves nothing until VerifyToken has
// accepted the same token.
std::optional<std::string> TokenTime(const Bytes& token) {
  const auto* p = reinterpret_cast<const unsigned char*>(token.data());
  Ptr<PKCS7, PKCS7_free> tok(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
  if (!tok) return std::nullopt;
  Ptr<TS_TST_INFO, TS_TST_INFO_free> info(PKCS7_to_TS_TST_INFO(tok.get()));
  if (!info) return std::nullopt;
  const ASN1_GENERALIZEDTIME* t = TS_TST_INFO_get_time(info.get());
  // Copied by length into a string of its own, because the time belongs to info, which is freed on
  // return.
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)),
                     static_cast<size_t>(ASN1_STRING_length(t)));
}

}  // namespace vts
