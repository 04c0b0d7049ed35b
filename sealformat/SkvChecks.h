// Seal checks, certificate checks, signing, verification, extraction and the seal-status
// query of the seal-format module: the exports and the internal operations they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SealTypes.h"
#include "zephron/zephron.h"

namespace zeph {

// Name of the revocation list kept beside the module.
inline constexpr char kLocalCrlName[] = "LOCALSM2_31.crl";
// Folder searched for the local revocation list (with a trailing '/'): the module's own
// folder unless a test has set another one.
std::string LocalCrlFolder();
void SetLocalCrlFolderForTest(const std::string& folder);

// Raw 64-byte SM2 value r||s to DER ECDSA-Sig-Value; nothing on failure.
std::optional<Bytes> RawSm2ToDer(const Bytes& raw);
// Verifies a signature value with the certificate, retrying with the DER form of a raw
// 64-byte value: 0 valid, rawFailCode when the conversion fails, badCode otherwise.
int VerifyWithRetry(const Bytes& cert, const Bytes& data, const Bytes& sig, int rawFailCode, int badCode);

// Hands the local revocation list to the certificate library; 4100 when it cannot be read.
int HandOverLocalCrl();
// Certificate kind and library validation of a certificate as a seal or signature holds it.
int CheckCertificate(const Bytes& cert);
// The device certificate of certId, checked the same way; on 0 cert holds its bytes.
int CheckSignerCertificate(const char* certId);
// The certificate's validity window (items 11 and 12) around t (bounds inside).
int CheckCertValidityAt(const Bytes& cert, TimeValue t);
// Revocation against a DER revocation list (v1 or v2) at t: the list must be signed by the
// certificate's issuer, whose certificate must be in the trust chain given to the module.
int CheckCrlAt(const Bytes& cert, TimeValue t, const Bytes& crl);
// "YYYYMMDDhhmmss" or "YYYY-MM-DD hh:mm:ss" ('-' and ':' may stand anywhere a blank may), the
// wall-clock time at UTC+8 of the certificate library; nothing when it cannot be read.
std::optional<TimeValue> ParseCertTimeText(const std::string& text);
// The wall-clock time at UTC+8 as "YYYY-MM-DD hh:mm:ss".
std::string FormatBeijingTime(TimeValue t);

// Certificates of the trust chain given to SKV_Set_Certificate_trust_chain (DER, PEM or a
// PKCS#7 bundle), kept to check the signatures of revocation lists.
void RememberTrustChain(const Bytes& data);
void ForgetTrustChain();

// The seal-status query: 0, 201, 203, 204 or 4200.
int RequestSealStatus(const Bytes& sealCode, const Bytes& sealName, const Bytes& timeText);
// The request text exactly as sent (one JSON line with a final line feed).
std::string BuildStatusRequest(const Bytes& sealCode, const Bytes& sealName, const Bytes& timeText);
// Reads an answer: true with the seal status when code is 0 and both members are present
// and hold integers; false for anything else.
bool ReadStatusAnswer(const std::string& answer, int& sealStatus);

// Loads the signature into the current object and reads its content: 0, 4643 or 4640.
struct SignatureContent {
  Bytes seal, dataHash, propertyInfo, cert, algorithm, signature, timeStamp;
  TimeValue time = 0;
};
int LoadSignatureContent(const char* sig, int sigLen, SignatureContent& c);
// The reference time for judging the signer certificate: the time-stamp token's time when
// the signature carries a token that names one, else the signing time.
TimeValue SignerReferenceTime(const SignatureContent& c);
// Whether the certificate (DER) is in the seal's certificate list: as DER, as Base64 text
// (when allowBase64), or, for digest lists, by its digest.
bool SealListHoldsCertificate(int certListType, const std::vector<Bytes>& list, const Bytes& certDer,
                              bool allowBase64);

}  // namespace zeph
