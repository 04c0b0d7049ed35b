// Pieces shared by signing, verification and extraction: reading a loaded signature, the
// signer's place in the seal's certificate list, the time-stamp token's time, output copies.
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <cstring>
#include <ctime>

#include "Base64.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "SkvOutput.h"

namespace zeph {

int LoadSignatureContent(const char* sig, int sigLen, SignatureContent& c) {
  ISESeal* obj = CurrentSeal();
  if (!obj) return SKV_LOAD_FORMAT;
  if (obj->LoadSignature(ArgBytes(sig, sigLen)) != 0) return SKV_LOAD_FORMAT;
  if (obj->GetSignatureContent(c.seal, c.time, c.dataHash, c.propertyInfo, c.cert, c.algorithm, c.signature,
                               c.timeStamp) != 0)
    return SKV_SIG_CONTENT;
  return 0;
}

TimeValue SignerReferenceTime(const SignatureContent& c) {
  if (c.timeStamp.empty()) return c.time;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(c.timeStamp.data());
  PKCS7* token = d2i_PKCS7(nullptr, &p, static_cast<long>(c.timeStamp.size()));
  if (!token) return c.time;
  TimeValue result = c.time;
  if (TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(token)) {
    std::tm tm{};
    const ASN1_GENERALIZEDTIME* gt = TS_TST_INFO_get_time(info);
    if (gt && ASN1_TIME_to_tm(gt, &tm) == 1) result = static_cast<TimeValue>(timegm(&tm));
    TS_TST_INFO_free(info);
  }
  PKCS7_free(token);
  return result;
}

namespace {

bool DigestOf(const EVP_MD* md, const Bytes& data, Bytes& out) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!md || EVP_Digest(data.data(), data.size(), buf, &n, md, nullptr) != 1) return false;
  out.assign(reinterpret_cast<char*>(buf), n);
  return true;
}

}  // namespace

bool SealListHoldsCertificate(int certListType, const std::vector<Bytes>& list, const Bytes& certDer,
                              bool allowBase64) {
  if (certDer.empty()) return false;
  if (certListType == 2) {
    // Digest lists name each certificate by a digest of its DER; the algorithm is known
    // only by the digest's length, so every algorithm the seals use is tried.
    Bytes sm3, sha256, sha1;
    DigestOf(EVP_sm3(), certDer, sm3);
    DigestOf(EVP_sha256(), certDer, sha256);
    DigestOf(EVP_sha1(), certDer, sha1);
    for (const Bytes& d : list)
      if (!d.empty() && (d == sm3 || d == sha256 || d == sha1)) return true;
    return false;
  }
  const Bytes text = allowBase64 ? base64_encode(certDer) : Bytes();
  for (const Bytes& entry : list) {
    if (entry == certDer) return true;
    if (allowBase64 && entry == text) return true;
  }
  return false;
}

int CopyWithMargin(const Bytes& result, char* out, int* outLen, int margin) {
  if (!outLen) return SKV_DIGEST_BUFFER_SMALL;
  if (!out) {
    *outLen = static_cast<int>(result.size()) + margin;
    return 0;
  }
  // The length the caller passes is the capacity of out.
  if (*outLen < 0 || static_cast<size_t>(*outLen) < result.size()) {
    *outLen = static_cast<int>(result.size()) + margin;
    return SKV_DIGEST_BUFFER_SMALL;
  }
  if (!result.empty()) std::memcpy(out, result.data(), result.size());
  *outLen = static_cast<int>(result.size());
  return 0;
}

int CopyExact(const Bytes& result, char* out, int* outLen) {
  if (!outLen) return out ? SKV_DIGEST_BUFFER_SMALL : 0;
  if (out) {
    if (*outLen < 0 || static_cast<size_t>(*outLen) < result.size()) {
      *outLen = static_cast<int>(result.size());
      return SKV_DIGEST_BUFFER_SMALL;
    }
    if (!result.empty()) std::memcpy(out, result.data(), result.size());
  }
  *outLen = static_cast<int>(result.size());
  return 0;
}

}  // namespace zeph
