// Seal-signature verification: the signature value (and its time-stamp token), the signer
// certificate at the reference time, the data hash, and the embedded seal with the signer's
// place in its certificate list.
#include <strings.h>

#include <string>

#include "Base64.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "VxLog.h"

using namespace zeph;

namespace {

const char* HashName(const Bytes& identifier) {
  if (strcasecmp(identifier.c_str(), "1.2.840.113549.1.1.5") == 0) return "SHA1";
  if (strcasecmp(identifier.c_str(), "1.2.840.113549.1.1.11") == 0) return "SHA256";
  if (strcasecmp(identifier.c_str(), "1.2.156.10197.1.501") == 0) return "SM3";
  return "";
}

std::u16string Utf16OfAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The checks below read a signature already loaded into the current object: the single
// exports load it first, the whole verification once for all of them.
struct LoadedSignature {
  int load = 0;  // LoadSignatureContent's answer; the checks stop on it
  SignatureContent c;
};

LoadedSignature LoadForChecks(const char* sig, int sigLen) {
  LoadedSignature s;
  s.load = LoadSignatureContent(sig, sigLen, s.c);
  return s;
}

int CheckSignatureOf(const LoadedSignature& s) {
  if (s.load != 0) return s.load;
  const SignatureContent& c = s.c;
  // The signer signed the to-be-signed element as it stands in the signature.
  Bytes tbs;
  if (CurrentSeal()->GetLoadedToSignBytes(tbs) != 0 || tbs.empty()) return SKV_SIG_CONTENT;
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  r = VerifyWithRetry(c.cert, tbs, c.signature, SKV_RAW_TO_DER, SKV_SIGNATURE_INVALID);
  if (r != 0) return r;
  if (c.timeStamp.empty()) return 0;
  return AppOpt().VerifyTimeStamp(Utf16OfAscii(base64_encode(c.timeStamp)),
                                  Utf16OfAscii(base64_encode(c.signature)));
}

int CheckSignatureTimeOf(const LoadedSignature& s) {
  if (s.load != 0) return s.load;
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  return CheckCertValidityAt(s.c.cert, SignerReferenceTime(s.c));
}

int CheckSignatureCertOf(const LoadedSignature& s) {
  if (s.load != 0) return s.load;
  const SignatureContent& c = s.c;
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  r = CheckCertificate(c.cert);
  if (r == 0) return 0;
  // An expired or revoked certificate is judged when the signature was made: at the time of
  // its time-stamp token when it has one, else at the time the signer wrote.
  if (r == SKV_CERT_VALIDITY) return CheckSignatureTimeOf(s);
  if (r == SKV_REVOCATION_UNSETTLED) {
    const Bytes& crl = Config().signerCrl;
    if (crl.empty()) return SKV_CRL_EMPTY;
    return CheckCrlAt(c.cert, SignerReferenceTime(c), crl);
  }
  return r;
}

int DigestEquals(const char* name, const Bytes* data, const std::string* path, const Bytes& cert,
                 const Bytes& expected, bool& equal) {
  unsigned char digest[32] = {};
  int len = 32;
  const auto* certBytes = cert.empty() ? nullptr : reinterpret_cast<const unsigned char*>(cert.data());
  int certLen = static_cast<int>(cert.size());
  int r = data ? AppOpt().HashData(name, reinterpret_cast<const unsigned char*>(data->data()),
                                   static_cast<int>(data->size()), certBytes, certLen, digest, &len)
               : AppOpt().HashBigFile(name, path->c_str(), certBytes, certLen, digest, &len);
  if (r != 0) return SKV_NOT_INITIALIZED;
  equal = len >= 0 && static_cast<size_t>(len) == expected.size() &&
          Bytes(reinterpret_cast<char*>(digest), static_cast<size_t>(len)) == expected;
  return 0;
}

// The data hash against the digest of data (or of the file at path): first the plain
// digest, then the digest with the signer's public key worked in.
int CheckHashOf(const LoadedSignature& s, const Bytes* data, const std::string* path) {
  if (s.load != 0) return s.load;
  const SignatureContent& c = s.c;
  const char* name = HashName(c.algorithm);
  int r = EnsureCertLibrary();
  if (r != 0) return r;
  bool equal = false;
  r = DigestEquals(name, data, path, Bytes(), c.dataHash, equal);
  if (r != 0) return r;
  if (equal) return 0;
  r = DigestEquals(name, data, path, c.cert, c.dataHash, equal);
  if (r != 0) return r;
  return equal ? 0 : SKV_HASH_MISMATCH;
}

int CheckHashExOf(const LoadedSignature& s, const char* hash, int hashLen) {
  if (s.load != 0) return s.load;
  return s.c.dataHash == ArgBytes(hash, hashLen) ? 0 : SKV_HASH_MISMATCH;
}

int CheckSignatureSealOf(const LoadedSignature& s) {
  if (s.load != 0) return s.load;
  const SignatureContent& c = s.c;
  int r = SKV_Verify_SESeal(c.seal.data(), static_cast<int>(c.seal.size()));
  ISESeal* seal = CurrentSeal();
  if (!seal) return r != 0 ? r : SKV_LOAD_FORMAT;  // the embedded seal did not parse
  int type = 0, certListType = 0;
  Bytes name;
  std::vector<Bytes> list;
  TimeValue createDate = 0, validStart = 0, validEnd = 0;
  seal->GetProperty(type, name, certListType, list, createDate, validStart, validEnd);
  if (r == SKV_DATE_WINDOW) r = (c.time >= validStart && c.time <= validEnd) ? 0 : SKV_SEAL_EXPIRED;
  // A seal copied out of another signed document must not lend itself to any signer: the
  // signer is one of the seal's certificates (as DER or Base64 text) or matches a digest of it.
  if (r == 0 && !SealListHoldsCertificate(certListType, list, c.cert, true)) r = SKV_SIGNER_NOT_IN_LIST;
  int version = 0;
  seal->GetVersion(version);
  if (Config().statusMode == 1 && version == 4) {
    Bytes code;
    seal->GetEsID(code);
    int status = RequestSealStatus(code, name, FormatBeijingTime(c.time));
    if (status != 0) return status;
  }
  return r;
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

// The whole verification. The version detection leaves the signature loaded in the current
// object, so its content is read once and every check works on it; the checks run in the
// order, and answer with the codes, of the single exports.
template <typename HashCheck>
int VerifyAll(const char* sig, int sigLen, HashCheck hashCheck) {
  int version = 0;
  if (DetectVersion(ArgBytes(sig, sigLen), 1, version) != 0) return SKV_NO_ENCODING;
  LoadedSignature s;
  int r = Guarded(SKV_SIGNATURE_INVALID, [&]() -> int {
    ISESeal* obj = CurrentSeal();
    if (!obj) return s.load = SKV_LOAD_FORMAT;
    if (obj->GetSignatureContent(s.c.seal, s.c.time, s.c.dataHash, s.c.propertyInfo, s.c.cert, s.c.algorithm,
                                 s.c.signature, s.c.timeStamp) != 0)
      return s.load = SKV_SIG_CONTENT;
    return CheckSignatureOf(s);
  });
  if (r == 0) r = Guarded(SKV_CERT_REJECTED, [&] { return CheckSignatureCertOf(s); });
  if (r == 0) r = Guarded(SKV_DATE_WINDOW, [&] { return CheckSignatureTimeOf(s); });
  if (r == 0) r = hashCheck(s);
  if (r == 0) r = Guarded(SKV_LOAD_FORMAT, [&] { return CheckSignatureSealOf(s); });
  return r;
}

}  // namespace

SKV_API int SKV_Check_SES_Signature(const char* sig, int sigLen) {
  try {
    return CheckSignatureOf(LoadForChecks(sig, sigLen));
  } catch (...) {
    return SKV_SIGNATURE_INVALID;
  }
}

SKV_API int SKV_Check_SES_Signature_Cert(const char* sig, int sigLen) {
  try {
    return CheckSignatureCertOf(LoadForChecks(sig, sigLen));
  } catch (...) {
    return SKV_CERT_REJECTED;
  }
}

SKV_API int SKV_Check_SES_Signature_Time(const char* sig, int sigLen) {
  try {
    return CheckSignatureTimeOf(LoadForChecks(sig, sigLen));
  } catch (...) {
    return SKV_DATE_WINDOW;
  }
}

SKV_API int SKV_Check_SES_Signature_Hash(const char* sig, int sigLen, const char* data, int dataLen) {
  try {
    Bytes decoded = base64_decode(ArgBytes(data, dataLen));
    return CheckHashOf(LoadForChecks(sig, sigLen), &decoded, nullptr);
  } catch (...) {
    return SKV_HASH_MISMATCH;
  }
}

SKV_API int SKV_Check_SES_Signature_Hash_Ex(const char* sig, int sigLen, const char* hash, int hashLen) {
  try {
    return CheckHashExOf(LoadForChecks(sig, sigLen), hash, hashLen);
  } catch (...) {
    return SKV_HASH_MISMATCH;
  }
}

SKV_API int SKV_Check_SES_Signature_Hash_BigFile(const char* sig, int sigLen, const char* filePath) {
  try {
    if (!filePath) return SKV_HASH_MISMATCH;
    std::string path = filePath;
    return CheckHashOf(LoadForChecks(sig, sigLen), nullptr, &path);
  } catch (...) {
    return SKV_HASH_MISMATCH;
  }
}

SKV_API int SKV_Check_SES_Signature_Seal(const char* sig, int sigLen) {
  try {
    return CheckSignatureSealOf(LoadForChecks(sig, sigLen));
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Verify_SES_Sign(const char* sig, int sigLen, const char* data, int dataLen) {
  try {
    return VerifyAll(sig, sigLen, [&](const LoadedSignature& s) {
      return Guarded(SKV_HASH_MISMATCH, [&] {
        Bytes decoded = base64_decode(ArgBytes(data, dataLen));
        return CheckHashOf(s, &decoded, nullptr);
      });
    });
  } catch (...) {
    return SKV_SIGNATURE_INVALID;
  }
}

SKV_API int SKV_Verify_SES_Sign_Ex(const char* sig, int sigLen, const char* hash, int hashLen) {
  try {
    return VerifyAll(sig, sigLen, [&](const LoadedSignature& s) {
      return Guarded(SKV_HASH_MISMATCH, [&] { return CheckHashExOf(s, hash, hashLen); });
    });
  } catch (...) {
    return SKV_SIGNATURE_INVALID;
  }
}

SKV_API int SKV_Verify_SES_Sign_BigFile(const char* sig, int sigLen, const char* filePath) {
  try {
    return VerifyAll(sig, sigLen, [&](const LoadedSignature& s) {
      return Guarded(SKV_HASH_MISMATCH, [&]() -> int {
        if (!filePath) return SKV_HASH_MISMATCH;
        std::string path = filePath;
        return CheckHashOf(s, nullptr, &path);
      });
    });
  } catch (...) {
    return SKV_SIGNATURE_INVALID;
  }
}
