/* Certificate library (soft certificate device).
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
/* Draws an opinion text as a transparent GIF seal picture.
   fontName: font family; fontSize in points; colour 0xRRGGBB; frame 0 none / 1 rectangle;
   charSpace, lineSpace in pixels; vertical 0 rows / 1 columns; maxWidth, maxHeight in pixels (0 free). */
CRYPTANE_API int GetContentPicture(unsigned char* out, int* length, const char* text, int fontSize, int color,
                                   const char* fontName, int frame, int charSpace, int lineSpace, int vertical,
                                   int maxWidth, int maxHeight);
/* contentType 0: plain text; info: JSON record {"text","fontSize","color","frame",...}. */
CRYPTANE_API int GetPicByContentInfo(int contentType, const char* info, const char* reserved, unsigned char* out,
                                     int* length);
CRYPTANE_API int GetSealPicSize(int* widthMm, int* heightMm);
CRYPTANE_API int ResetEsealData(void);

/* Signing */
CRYPTANE_API int P7SignData(const unsigned char* data, int length, const char* byteRange, int byteRangeLength,
                            unsigned char* out, int* outLength);
CRYPTANE_API int P7SignBigFile(const char* path, const char* byteRange, int byteRangeLength, unsigned char* out,
                               int* outLength);
CRYPTANE_API int P1SignData(const unsigned char* data, int length, unsigned char* out, int* outLength);
CRYPTANE_API int SetPackHashCert(const unsigned char* cert, int length);
CRYPTANE_API int GenerateOriginalSignPdfHash(const unsigned char* data, int length);
CRYPTANE_API int GenerateOriginalSignPdfFileHash(const char* path);
CRYPTANE_API int GetOriginalSignPdfHash(unsigned char* out, int* length);

/* Verification */
CRYPTANE_API int P7VerifyData(const unsigned char* data, int length, const unsigned char* p7, int p7Length);
CRYPTANE_API int P7VerifyBigFile(const char* path, const unsigned char* p7, int p7Length);
CRYPTANE_API int P1VerifySignData(const unsigned char* cert, int certLength, const unsigned char* data, int length,
                                  const unsigned char* sig, int sigLength);
CRYPTANE_API int VerifyPDFTimeStamp(const unsigned char* p7, int p7Length);
/* item 6: the time stamp's time text; item 7: the authority's certificate (DER). */
CRYPTANE_API int GetTimeStampInfo(const unsigned char* p7, int p7Length, int item, unsigned char* out, int* length);
/* time: "YYYY-MM-DD HH:MM:SS" (or empty for now). -3043 when outside the validity. */
CRYPTANE_API int VerifySignCert(const unsigned char* cert, int certLength, const char* time);
CRYPTANE_API int VerifySignTime(const unsigned char* cert, int certLength, const char* time);

/* Parsing and hashing */
/* field 1: signing time, 2: signer certificate (DER), 3: signature value, 4: digest algorithm name. */
CRYPTANE_API int ParseP7FieldData(const unsigned char* p7, int p7Length, int field, unsigned char* out, int* length);
/* field 1: version, 2: serial (hex), 3: issuer, 4: not before, 5: not after, 6: key type,
   17: subject; others answer CRY_ERR_NOT_FOUND. */
CRYPTANE_API int ParseCertFieldData(const unsigned char* cert, int certLength, int field, unsigned char* out,
                                    int* length);
CRYPTANE_API int GetCertOidData(const unsigned char* cert, int certLength, unsigned char* out, int* length);
/* algorithm: "SHA1", "SHA256", "SM3", "SM3Z" (SM3 with the Z value of cert); outputs raw digest bytes. */
CRYPTANE_API int GetHashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                             int certLength, unsigned char* out, int* outLength);
CRYPTANE_API int GetFileHash(const char* algorithm, const char* path, const unsigned char* cert, int certLength,
                             unsigned char* out, int* outLength);

/* Network: POST body to url (http/https only); answer capped at *answerLength (capacity in, bytes out). */
CRYPTANE_API int HttpPostData(const char* url, const unsigned char* body, int length, unsigned char* answer,
                              int* answerLength);

#ifdef __cplusplus
}
#endif
#endif
