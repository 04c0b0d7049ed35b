/* Certificate library (soft certificate device, or a PKCS#11 token).
 *
 * Every function returns 0 for success or a code of the library. A (buffer, int* length)
 * pair works in two calls: with a null buffer the length is stored; then a buffer of at
 * least that length (callers pass length + 1 zeroed bytes) is filled and *length holds the
 * byte count. On the second call *length is the caller's capacity: too small answers
 * CRY_ERR_BUFFER_TOO_SMALL and writes nothing. Where a first call made a signature, the
 * second call delivers that same signature, so the announced length is the delivered one.
 */
#ifndef CRYPTANE_H
#define CRYPTANE_H

#ifdef __cplusplus
extern "C" {
#endif

#define CRYPTANE_API __attribute__((visibility("default")))

/* Codes the kernel reads. */
#define CRY_OK 0
#define CRY_ERR_GENERAL (-1)
#define CRY_CHOICE_CANCELLED 17
#define CRY_CHOICE_CANCELLED_ALT 20
#define CRY_ERR_NO_DEVICE (-2031)
#define CRY_ERR_CERT_EXPIRED (-2033)
#define CRY_ERR_CERT_TIME (-3043)
#define CRY_ERR_SIGN_TIME (-2050)
#define CRY_ERR_DRAG_NO_SEAL (-2016)
#define CRY_ERR_DRAG_NOT_LOGGED_IN (-2019)
#define CRY_ERR_DRAG_CANCELLED (-2032)
#define CRY_ERR_SIGN_FAILED 4638
#define CRY_ERR_SIGN_KEY 4642
#define CRY_ERR_SIGN_DATA 4647
/* Codes of our own (outside the ranges the kernel interprets). */
#define CRY_ERR_BAD_ARGUMENT 4601
#define CRY_ERR_BUFFER_TOO_SMALL 4602
#define CRY_ERR_WRONG_PIN 4603
#define CRY_ERR_PIN_LOCKED 4604
#define CRY_ERR_NOT_LOGGED_IN 4605
#define CRY_ERR_VERIFY_FAILED 4606
#define CRY_ERR_NOT_FOUND 4607
#define CRY_ERR_NO_TIMESTAMP 4608
#define CRY_ERR_IO 4609
#define CRY_ERR_NETWORK 4610
#define CRY_ERR_NOT_SUPPORTED 4611 /* the device cannot make this signature (an SM2 key on a token), or a
                                      signature's algorithm cannot be checked (MD5, unknown ones) */

/* Library */
CRYPTANE_API int InitNuvLib(void);
CRYPTANE_API int UnInitNuvLib(void);

/* Key and choice */
CRYPTANE_API int LoginIn(const char* user, const char* password);
CRYPTANE_API int Logout(void);
CRYPTANE_API int GetCertType(char type[10]);                  /* "RSA" or "SM2" */
CRYPTANE_API int GetCertTypeForJs(const char* certId, char type[10]);
CRYPTANE_API int CheckIsCertExist(const char* certBase64, int length);
CRYPTANE_API int SetCurrentCertID(const char* certId);
CRYPTANE_API int ClearSelectKeyID(void);
CRYPTANE_API int GetSelectedCertId(unsigned char* out, int* length);
CRYPTANE_API int GetSelectedSeal(unsigned char* out, int* length);
CRYPTANE_API int SetCertSeal(const char* certId, int certIdLength, const char* sealData, int sealLength,
                             int sealMode);
CRYPTANE_API int SetContentSignCertId(const char* certId, int length);
CRYPTANE_API int SetAppId(const char* appId, int length);
CRYPTANE_API int SetOnlineUrl(void);
CRYPTANE_API int GetEsealMode(void);
CRYPTANE_API int GetCertBase64Data(unsigned char* out, int* length);

/* Pictures */
CRYPTANE_API int GetSealInfo(unsigned char* out, int* length);
CRYPTANE_API int GetDragSealPic(char** picBase64);  /* library-owned text, valid until the next call */
/* Draws an opinion text (UTF-8, or GB18030 when not valid UTF-8) as a transparent GIF
   seal picture, with the settings of a sign-content record:
   colorType 0 red, 1 blue, 2 black; frameThick: frame line width in pixels; fontName and
   its length in bytes (a family name; the built-in fonts draw it, CJK included);
   frameFlag 0 no frame, 1 a rectangle around the text; fontSpace: pixels between
   characters; fontSize in points (96 dpi); fontThickType 0 normal, 1 bold;
   arrangement 1 one row, 2 one column, 3 rows of at most 4 characters, 4 columns of at
   most 4 characters read from the right, 5 a square block of rows. */
CRYPTANE_API int GetContentPicture(unsigned char* out, int* length, const char* text, int colorType, int frameThick,
                                   const char* fontName, int fontNameLength, int frameFlag, int fontSpace,
                                   int fontSize, int fontThickType, int arrangement);
/* A text drawn in one row with the given font size (points) and colour text
   ("RRGGBB", "#RRGGBB", or "AARRGGBB" whose first two digits are ignored). */
CRYPTANE_API int GetPicByContentInfo(int fontSize, const char* text, const char* colorText, unsigned char* out,
                                     int* length);
CRYPTANE_API int GetSealPicSize(int* widthMm, int* heightMm);
CRYPTANE_API int ResetEsealData(void);

/* Signing */
CRYPTANE_API int P7SignData(const unsigned char* data, int length, const char* byteRange, int byteRangeLength,
                            unsigned char* out, int* outLength);
CRYPTANE_API int P7SignBigFile(const char* path, const char* byteRange, int byteRangeLength, unsigned char* out,
                               int* outLength);
/* P7SignData over content that is the bytes of `fileRanges` (offset and length pairs) of the
   file at path, read in blocks, followed by `count` pieces of memory: a signed file's covered
   bytes without gathering them. With out large enough the first call delivers; otherwise
   the two calls of P7SignData. */
CRYPTANE_API int P7SignFileAndPieces(const char* path, const long long* fileRanges, int fileRangeCount,
                                     const unsigned char* const* pieces, const long long* lengths, int count,
                                     const char* byteRange, int byteRangeLength, unsigned char* out, int* outLength);
CRYPTANE_API int P1SignData(const unsigned char* data, int length, unsigned char* out, int* outLength);
CRYPTANE_API int SetPackHashCert(const unsigned char* cert, int length);
CRYPTANE_API int GenerateOriginalSignPdfHash(const unsigned char* data, int length);
CRYPTANE_API int GenerateOriginalSignPdfFileHash(const char* path);
CRYPTANE_API int GetOriginalSignPdfHash(unsigned char* out, int* length);

/* Verification */
CRYPTANE_API int P7VerifyData(const unsigned char* data, int length, const unsigned char* p7, int p7Length);
CRYPTANE_API int P7VerifyBigFile(const char* path, const unsigned char* p7, int p7Length);
/* The same as P7VerifyData over the bytes of `ranges` (rangeCount pairs of offset and
   length inside data[0, dataLength)), taken in order where they lie: a signed file's covered
   bytes without gathering them. Holds no lock of the library: checks of several signatures
   may run at once. */
CRYPTANE_API int P7VerifyDataRanges(const unsigned char* data, long long dataLength, const long long* ranges,
                                    int rangeCount, const unsigned char* p7, int p7Length);
CRYPTANE_API int P1VerifySignData(const unsigned char* cert, int certLength, const unsigned char* data, int length,
                                  const unsigned char* sig, int sigLength);
/* A PKCS#1 v1.5 signature (RSA) by `cert` (DER) over the bytes of `ranges` (rangeCount pairs
   of offset and length inside data[0, dataLength)), taken in order where they lie: PDF
   signatures whose SubFilter is adbe.x509.rsa_sha1. The digest is the one the signature's
   DigestInfo names (SHA-1, SHA-2 or SHA-3). 0; CRY_ERR_VERIFY_FAILED; CRY_ERR_NOT_SUPPORTED
   for another digest (MD5, ...) or a key that is not RSA; CRY_ERR_BAD_ARGUMENT for arguments
   or a certificate that cannot be read. Holds no lock of the library. */
CRYPTANE_API int P1VerifyDataRanges(const unsigned char* cert, int certLength, const unsigned char* data,
                                    long long dataLength, const long long* ranges, int rangeCount,
                                    const unsigned char* sig, int sigLength);
/* Checks the time-stamp token inside a signature (unsigned attribute id-aa-timeStampToken)
   over the signature value. A token is accepted when its signature verifies, its authority's
   certificate has the timeStamping extended key usage, was valid at genTime, is the one the
   token's ESS signing-certificate attribute (v1 or v2) names, and chains to a trusted
   certificate: the device's ca.pem, or the PEM file named by the registry value
   TimeStampRoots (HKEY_CURRENT_USER\Software\Vemo\Cryptane; each certificate of that list
   is trusted as it is, and stands for the authority's certificate when a token carries
   none); and when its imprint's digest is SHA-256 or stronger (SHA-1 only with the DWORD
   TimeStampAllowSha1 = 1 there; MD5 never). CRY_ERR_NO_TIMESTAMP without a token,
   CRY_ERR_NOT_SUPPORTED for an imprint digest not accepted, else CRY_ERR_VERIFY_FAILED. A
   document time stamp's token itself is judged the same way except for its imprint's value,
   which only the covered bytes can confirm (VerifyTimeStampDataRanges). */
CRYPTANE_API int VerifyPDFTimeStamp(const unsigned char* p7, int p7Length);
/* A document time stamp: the token (DER) checked as VerifyPDFTimeStamp checks one, with its
   imprint over the bytes of `ranges` (rangeCount pairs of offset and length inside
   data[0, dataLength)), taken in order. why (optional) receives the reason of a refusal,
   at most whyLength - 1 characters and a NUL. Holds the library's lock only while it reads
   the trusted certificates. */
CRYPTANE_API int VerifyTimeStampDataRanges(const unsigned char* data, long long dataLength, const long long* ranges,
                                           int rangeCount, const unsigned char* token, int tokenLength, char* why,
                                           int whyLength);
/* item 6: the time stamp's time as the token gives it (GeneralizedTime digits,
   "YYYYMMDDhhmmss[.f]Z"); item 7: the authority's certificate (DER). p7 is a signature holding
   a time-stamp token, or a document time stamp's token itself. */
CRYPTANE_API int GetTimeStampInfo(const unsigned char* p7, int p7Length, int item, unsigned char* out, int* length);
/* time: "YYYY-MM-DD HH:MM:SS" (or empty for now). VerifySignCert judges the validity now: -3043
   outside. VerifySignTime judges it at the signing time: -2050 when that time lies outside the
   validity, -3043 when there is no usable time (the answer of VerifySignCert stands). */
CRYPTANE_API int VerifySignCert(const unsigned char* cert, int certLength, const char* time);
CRYPTANE_API int VerifySignTime(const unsigned char* cert, int certLength, const char* time);

/* Parsing and hashing */
/* field 1: signing time "YYYY-MM-DD HH:MM:SS" (UTC), 2: signer certificate (DER), 3: signature
   value, 4: digest algorithm name ("SHA256", "SM3", "SHA1"), 5: message digest, 6: time-stamp
   token (DER). */
CRYPTANE_API int ParseP7FieldData(const unsigned char* p7, int p7Length, int field, unsigned char* out, int* length);
/* Text fields: 1 version ("V3"), 2 serial (hex), 3 key type ("RSA" or "SM2"), 4 issuer,
   5 not before, 6 not after ("YYYY-MM-DD HH:MM:SS", UTC), 7 subject, 8 issuer common name,
   9 SHA-1 thumbprint (hex), 17 signer's name (subject common name, else the subject);
   others answer CRY_ERR_NOT_FOUND. */
CRYPTANE_API int ParseCertFieldData(const unsigned char* cert, int certLength, int field, unsigned char* out,
                                    int* length);
/* Base64 text of the value of the certificate's first private extension (an extension
   outside the X.509 and PKIX arcs). */
CRYPTANE_API int GetCertOidData(const unsigned char* cert, int certLength, unsigned char* out, int* length);
/* algorithm: "SHA1", "SHA256" or "SM3"; with "SM3" and an SM2 certificate given, the digest is
   SM3(Z || data) with Z of GM/T 0009 (default ID). Outputs raw digest bytes. GetFileHash
   takes SHA-256 for an empty algorithm text. */
CRYPTANE_API int GetHashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                             int certLength, unsigned char* out, int* outLength);
CRYPTANE_API int GetFileHash(const char* algorithm, const char* path, const unsigned char* cert, int certLength,
                             unsigned char* out, int* outLength);

/* Two-phase signing: GenerateOriginalSignPdfHash keeps the digest of the covered bytes,
   SHA-256 for an RSA certificate and SM3 (plain, no Z) for an SM2 one (the certificate of
   SetPackHashCert, else the device's current one); GetOriginalSignPdfHash hands it out as
   Base64 text. The outside signer makes a detached SignedData whose messageDigest
   attribute is that digest; its DER is what the packing step writes. */

/* Hooks for a user-interface host (none by default: headless callers log in with LoginIn,
   and choices fall back to the device's defaults).
   The PIN prompt writes the PIN (zero-terminated) into pin and returns 0, or returns
   non-zero when the user cancels; the library wipes the buffer after use. retriesLeft is
   the number of tries before the device locks: a token tells only its last try (1) and
   its lock (0), and -1 stands for a count it does not tell.
   The chooser gets the candidate ids (kind 0 certificates, 1 seals, 2 online seals) and
   returns the index chosen, or a negative value when the user cancels (17, or 20 for an
   online seal). */
typedef int (*CryptanePinPrompt)(void* context, const char* certId, int retriesLeft, char* pin, int capacity);
typedef int (*CryptaneChooser)(void* context, int kind, const char* const* items, int count);
CRYPTANE_API int CryptaneSetPinPrompt(CryptanePinPrompt prompt, void* context);
/* The words of the last device failure (length pair, UTF-8, no terminator counted): which
   device (the folder device and its folder, or the token's label and its PKCS#11 module)
   and the cause (wrong PIN, PIN locked, certificate not found, token removed or absent, no
   device set up, not logged in), ending in "(code N)". Each call that reaches the device
   starts without one; CRY_ERR_NOT_FOUND when the latest such call left none. The same line
   goes to standard error. */
CRYPTANE_API int CryptaneLastError(unsigned char* out, int* length);
CRYPTANE_API int CryptaneSetChooser(CryptaneChooser chooser, void* context);
/* What a person knows a certificate of the open device by, for the chooser's and the PIN
   prompt's texts (UTF-8, length pair): its subject's common name (else the whole subject),
   followed by " (id)" when another certificate of the device has the same name, so that the
   two can be told apart. CRY_ERR_NO_DEVICE before the device is open, CRY_ERR_NOT_FOUND for an
   id it does not hold. It never opens the device, so hooks may call it. */
CRYPTANE_API int CryptaneCertLabel(const char* certId, unsigned char* out, int* length);

/* Network: POST body to url (http/https only); answer capped at *answerLength (capacity in, bytes out). */
CRYPTANE_API int HttpPostData(const char* url, const unsigned char* body, int length, unsigned char* answer,
                              int* answerLength);

#ifdef __cplusplus
}
#endif
#endif
