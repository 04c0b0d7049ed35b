// Seal checks, certificate checks, signing, verification, extraction and the seal-status
// query of the seal-format module: the exports and the internal operations they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SealTypes.h"
#include "SkvApi.h"

// Seal checks and revocation list.
SKV_API int SKV_Check_SESeal_Format(const char* seal, int sealLen);
SKV_API int SKV_Check_SESeal_Sign(const char* seal, int sealLen);
SKV_API int SKV_Check_SESeal_Cert(const char* seal, int sealLen);
SKV_API int SKV_Check_SESeal_Date(const char* seal, int sealLen);
SKV_API int SKV_Verify_SESeal(const char* seal, int sealLen);
SKV_API int SKV_Check_CRL_Time(const char* crl, int crlLen, const char* serial, int serialLen, const char* time,
                               int timeLen);
// Signing.
SKV_API int SKV_Sign(const char* certId, const char* unused2, const char* propertyInfo, int propertyInfoLen,
                     const char* algorithm, const char* unused6, const char* dataHash, int dataHashLen,
                     const char* unused9, int unused10, const char* seal, int sealLen, char* out, int* outLen);
SKV_API int SKV_GetDataForSign(const char* certId, const char* unused2, const char* propertyInfo,
                               int propertyInfoLen, const char* algorithm, const char* unused6,
                               const char* dataHash, int dataHashLen, const char* seal, int sealLen, char* out,
                               int* outLen);
SKV_API int SKV_GetSignature(const char* signatureValue, int len, char* out, int* outLen);
// Verification.
SKV_API int SKV_Check_SES_Signature(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Cert(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Time(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Seal(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Hash(const char* sig, int sigLen, const char* data, int dataLen);
SKV_API int SKV_Check_SES_Signature_Hash_Ex(const char* sig, int sigLen, const char* hash, int hashLen);
SKV_API int SKV_Check_SES_Signature_Hash_BigFile(const char* sig, int sigLen, const char* filePath);
SKV_API int SKV_Verify_SES_Sign(const char* sig, int sigLen, const char* data, int dataLen);
SKV_API int SKV_Verify_SES_Sign_Ex(const char* sig, int sigLen, const char* hash, int hashLen);
SKV_API int SKV_Verify_SES_Sign_BigFile(const char* sig, int sigLen, const char* filePath);
// Extraction and seal information.
SKV_API int SKV_GetPic_From_SESeal(const char* seal, int len, char* out, int* outLen, char* type);
SKV_API int SKV_Get_Pic_From_UKey(const char* unused1, int unused2, const char* seal, int len, char* out,
                                  int* outLen);
SKV_API int SKV_Get_Pic_From_Eseal(const char* seal, int len, char* out, int* outLen);
SKV_API int SKV_Get_Pic_From_Eseal_Ex(const char* seal, int len, char* out, int* outLen, int* width, int* height);
SKV_API int SKV_Get_SealName_From_Eseal(const char* seal, int len, char* out, int* outLen);
SKV_API int SKV_Get_Sign_Cert_From_SIG(const char* sig, int len, char* out, int* outLen);
SKV_API int SKV_Get_Sign_Time_From_SIG(const char* sig, int len, char* out, int* outLen);
SKV_API int SKV_Get_Pic_From_SIG(const char* sig, int len, char* out, int* outLen);
SKV_API int SKV_Get_Pic_From_SIG_Ex(const char* sig, int len, char* out, int* outLen, int* width, int* height);
SKV_API int SKV_GetSealInfo(const char* seal, int len, char* code, int* codeLen, char* version, int* versionLen,
                            char* vid, int* vidLen, char* type, int* typeLen, char* name, int* nameLen,
                            char* cert, int* certLen, char* validStart, int* validStartLen, char* validEnd,
                            int* validEndLen, char* createDate, int* createDateLen, char* makerName,
                            int* makerNameLen, char* algorithm, int* algorithmLen);
// Seal-status query.
SKV_API int SKV_Request_Eseal_Status(const char* sealCode, int codeLen, const char* sealName, int nameLen,
                                     const char* timestamp, int timestampLen);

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
