// Seal-signature creation: in one call with the device key (SKV_Sign), or in two steps
// around an outside signer (SKV_GetDataForSign, SKV_GetSignature).
#include <strings.h>

#include <cstdlib>
#include <ctime>

#include "Base64.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "SkvOutput.h"
#include "VxLog.h"

using namespace zeph;

namespace {

constexpr char kSm2Oid[] = "1.2.156.10197.1.501";
constexpr char kRsaSha256Oid[] = "1.2.840.113549.1.1.11";
constexpr int kTokenCapacity = 4096;

std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

// The result of a length query of SKV_Sign, kept so that the call with the buffer that
// follows it with the same arguments gives the same signature without signing again on the
// device (a second device signature would need a second PIN entry or key operation and
// would give a value of another length).
struct SignMemo {
  bool valid = false;
  std::string key;  // the arguments and settings that decide the signature
  TimeValue time = 0;
  Bytes signature, token;
};
SignMemo& Memo() {
  static SignMemo memo;
  return memo;
}

std::string MemoKey(const std::string& certId, const Bytes& property, const Bytes& algorithm, const Bytes& hash,
                    const Bytes& seal) {
  std::string key;
  for (const Bytes* part : {&certId, &property, &algorithm, &hash, &seal}) {
    key += std::to_string(part->size());
    key.push_back(':');
    key += *part;
  }
  key += std::to_string(Config().timeStampFlag);
  return key;
}

// Steps shared by both paths: certificate library, seal given, signer certificate, seal
// verified and loaded.
int PrepareSigning(const char* certId, const Bytes& seal) {
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  if (seal.empty()) return SKV_NO_SEAL;
  r = CheckSignerCertificate(certId);
  if (r != 0) return r;
  r = SKV_Verify_SESeal(seal.data(), static_cast<int>(seal.size()));
  if (r != 0) return r;
  ISESeal* obj = CurrentSeal();
  if (!obj || obj->LoadSeal(seal) != 0) return SKV_LOAD_FORMAT;
  return 0;
}

struct SealList {
  int type = 0, certListType = 0;
  Bytes name;
  std::vector<Bytes> list;
  TimeValue createDate = 0, validStart = 0, validEnd = 0;
};

int ReadList(ISESeal* obj, SealList& s) {
  return obj->GetProperty(s.type, s.name, s.certListType, s.list, s.createDate, s.validStart, s.validEnd);
}

int ExportSignerCert(const char* certId, Bytes& cert) {
  unsigned char* out = nullptr;
  int len = 0;
  if (AppOpt().GetKeyCertWithoutEncode(certId, &out, &len) != 0 || !out || len <= 0) {
    std::free(out);
    return SKV_CERT_EXPORT;
  }
  cert.assign(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  std::free(out);
  return 0;
}

int Sign(const char* certId, const Bytes& property, const char* algorithm, const Bytes& hash, const Bytes& seal,
         char* out, int* outLen) {
  if (!outLen) return SKV_SIGN_FAILED;
  int r = PrepareSigning(certId, seal);
  if (r != 0) return r;
  ISESeal* obj = CurrentSeal();

  int version = 0;
  obj->GetVersion(version);
  if (Config().statusMode == 1 && version == 4) {
    Bytes code;
    obj->GetEsID(code);
    SealList s;
    ReadList(obj, s);
    r = RequestSealStatus(code, s.name, Bytes());
    if (r != 0) return r;
  }

  SealList s;
  ReadList(obj, s);
  Bytes cert;
  if (ExportSignerCert(certId, cert) != 0) return SKV_CERT_EXPORT;
  if (!SealListHoldsCertificate(s.certListType, s.list, cert, true)) return SKV_SIGNER_NOT_IN_LIST;

  const std::string alg = Text(algorithm);
  const Bytes identifier = strcasecmp(alg.c_str(), "SM3WithSM2") == 0 || strcasecmp(alg.c_str(), kSm2Oid) == 0
                               ? Bytes(kSm2Oid)
                               : Bytes(kRsaSha256Oid);
  const std::string key = MemoKey(Text(certId), property, Bytes(alg), hash, seal);
  SignMemo& memo = Memo();
  // A query that the buffered call does not follow soon is not reused.
  const TimeValue clock = static_cast<TimeValue>(std::time(nullptr));
  const bool reuse = out && memo.valid && memo.key == key && clock >= memo.time && clock - memo.time <= 600;
  memo.valid = false;

  TimeValue now = reuse ? memo.time : clock;
  if (obj->SetSignatureContent(seal, now, hash, property, cert, identifier, Bytes(), Bytes()) != 0)
    return SKV_TBS_ENCODE;
  Bytes tbs;
  if (obj->EncodeToSign(tbs) != 0 || tbs.empty()) return SKV_TBS_ENCODE;

  Bytes signature, token;
  if (reuse) {
    signature = memo.signature;
    token = memo.token;
  } else {
    unsigned char* sigOut = nullptr;
    int sigLen = 0;
    r = AppOpt().SignData(identifier.c_str(), reinterpret_cast<const unsigned char*>(tbs.data()),
                          static_cast<int>(tbs.size()), certId, &sigOut, &sigLen);
    if (r == 17) {
      std::free(sigOut);
      return SKV_DEVICE_CANCELLED;
    }
    if (r != 0 || !sigOut || sigLen <= 0) {
      std::free(sigOut);
      return SKV_SIGN_FAILED;
    }
    signature.assign(reinterpret_cast<char*>(sigOut), static_cast<size_t>(sigLen));
    std::free(sigOut);
    // The token is part of the signature, so the length query obtains it as well and reports
    // the length of the signature the buffered call will return.
    if (Config().timeStampFlag != 0) {
      unsigned char buf[kTokenCapacity];
      int tokenLen = 0;
      if (AppOpt().SignTimeStamp(reinterpret_cast<const unsigned char*>(signature.data()),
                                 static_cast<int>(signature.size()), buf, kTokenCapacity, &tokenLen) == 0 &&
          tokenLen > 0 && tokenLen <= kTokenCapacity)
        token.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(tokenLen));
      else
        VxLog::Printf(g_pLog, VXLOG_WARN, "[SKV_Sign] no time-stamp token");
    }
  }

  if (obj->SetSignatureContent(seal, now, hash, property, cert, identifier, signature, token) != 0)
    return SKV_SIGN_FAILED;
  Bytes der;
  if (obj->EncodeSignature(der) != 0 || der.empty()) return SKV_SIGN_FAILED;
  r = CopyWithMargin(der, out, outLen, 16);
  if (r != 0) {
    // Too small a buffer: keep the signature for the retry with a large enough one.
    memo = SignMemo{true, key, now, signature, token};
    return r;
  }
  if (!out) memo = SignMemo{true, key, now, signature, token};
  return 0;
}

int DataForSign(const char* certId, const Bytes& property, const char* algorithm, const Bytes& hash,
                const Bytes& seal, char* out, int* outLen) {
  if (!outLen) return SKV_TBS_ENCODE;
  int r = PrepareSigning(certId, seal);
  if (r != 0) return r;
  ISESeal* obj = CurrentSeal();
  SealList s;
  ReadList(obj, s);
  Bytes cert;
  if (ExportSignerCert(certId, cert) != 0) return SKV_CERT_EXPORT;
  // The outside signer's path takes the certificate itself (or its digest), not its Base64 text.
  if (!SealListHoldsCertificate(s.certListType, s.list, cert, false)) return SKV_SIGNER_NOT_IN_LIST;
  const Bytes identifier =
      strcasecmp(Text(algorithm).c_str(), "SM3") == 0 ? Bytes(kSm2Oid) : Bytes(kRsaSha256Oid);
  TimeValue now = static_cast<TimeValue>(std::time(nullptr));
  if (obj->SetSignatureContent(seal, now, hash, property, cert, identifier, Bytes(), Bytes()) != 0)
    return SKV_TBS_ENCODE;
  Bytes tbs;
  if (obj->EncodeToSign(tbs) != 0 || tbs.empty()) return SKV_TBS_ENCODE;
  return CopyWithMargin(base64_encode(tbs), out, outLen, 10);
}

}  // namespace

SKV_API int SKV_Sign(const char* certId, const char*, const char* propertyInfo, int propertyInfoLen,
                     const char* algorithm, const char*, const char* dataHash, int dataHashLen, const char*, int,
                     const char* seal, int sealLen, char* out, int* outLen) {
  try {
    return Sign(certId, ArgBytes(propertyInfo, propertyInfoLen), algorithm, ArgBytes(dataHash, dataHashLen),
                ArgBytes(seal, sealLen), out, outLen);
  } catch (...) {
    return SKV_SIGN_FAILED;
  }
}

SKV_API int SKV_GetDataForSign(const char* certId, const char*, const char* propertyInfo, int propertyInfoLen,
                               const char* algorithm, const char*, const char* dataHash, int dataHashLen,
                               const char* seal, int sealLen, char* out, int* outLen) {
  try {
    return DataForSign(certId, ArgBytes(propertyInfo, propertyInfoLen), algorithm, ArgBytes(dataHash, dataHashLen),
                       ArgBytes(seal, sealLen), out, outLen);
  } catch (...) {
    return SKV_TBS_ENCODE;
  }
}

SKV_API int SKV_GetSignature(const char* signatureValue, int len, char* out, int* outLen) {
  try {
    ISESeal* obj = CurrentSeal();
    Bytes value = ArgBytes(signatureValue, len);
    if (!obj || value.empty() || !outLen) return SKV_SIGN_FAILED;
    if (obj->SetSignatureContent(Bytes(), 0, Bytes(), Bytes(), Bytes(), Bytes(), value, Bytes()) != 0)
      return SKV_SIGN_FAILED;
    Bytes der;
    if (obj->EncodeSignature(der) != 0 || der.empty()) return SKV_SIGN_FAILED;
    return CopyWithMargin(der, out, outLen, 16);
  } catch (...) {
    return SKV_SIGN_FAILED;
  }
}
