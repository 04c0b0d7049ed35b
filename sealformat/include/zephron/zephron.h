/* The seal-format module, libZephron.so: every export, declared once for C and C++ callers and
   for the module's own definitions.

   Seals and signatures are DER bytes with their length. Exports that fill a buffer take its
   capacity in *outLen (or the matching length) and answer the bytes written there; a return of 0
   is success, any other value the module's error code.

   The build checks that this header declares exactly the names of sealformat/exports.txt. */
#ifndef ZEPHRON_ZEPHRON_H
#define ZEPHRON_ZEPHRON_H

#ifdef __cplusplus
/* SkvApi.h defines this macro too; the two definitions must stay identical, or a source that
   includes both redefines it differently. C linkage leaves parameter types out of the symbol, so a
   caller built against an older parameter list would still link and pass wrong arguments. */
#define SKV_API extern "C" __attribute__((visibility("default")))
#else
#define SKV_API __attribute__((visibility("default")))
#endif

/* ---- module frame */
SKV_API int SKV_Initialize(void);
SKV_API int SKV_Release(void);
SKV_API int SKV_SetConfig(int statusMode, const char* host, int hostLen, int timeStampFlag);
SKV_API int SKV_SetConfigEx(int type, const char* data, int len);
SKV_API int SKV_Set_CRL(const char* data, int len);
SKV_API int SKV_Set_Certificate_trust_chain(const char* data, int len);
SKV_API int SKV_GetVersion(const char* data, int len, int type, int* version);

/* ---- seal checks and revocation list */
SKV_API int SKV_Check_SESeal_Format(const char* seal, int sealLen);
/* The result of loading is not returned here: when the object cannot give the signed bytes or the
   signature data, the answer is SKV_SEAL_SIGN_INVALID. SKV_Check_SESeal_Format gives the load code
   itself. */
SKV_API int SKV_Check_SESeal_Sign(const char* seal, int sealLen);
/* Judges the maker's certificate at the seal's creation date, not today, so a certificate that has
   since run out can still pass. If the library leaves revocation unsettled, the configured list
   decides, at that same date. */
SKV_API int SKV_Check_SESeal_Cert(const char* seal, int sealLen);
/* Compares the present time with the seal's validity window, both bounds inside, and inside the
   window returns the load code. */
SKV_API int SKV_Check_SESeal_Date(const char* seal, int sealLen);
/* Stops at the first failure, in the order version, signature, certificate, date. A signature
   failure keeps its own code, while any certificate failure becomes SKV_SEAL_CERT_INVALID. */
SKV_API int SKV_Verify_SESeal(const char* seal, int sealLen);
/* The serial is 1 to 128 hexadecimal digits and the time is read at UTC+8, so "19700101080000" is
   instant 0. Only a revocation strictly before that time counts: one at the very same second
   answers 0. The list's issuer must be in the trust chain given beforehand, or the call fails. */
SKV_API int SKV_Check_CRL_Time(const char* crl, int crlLen, const char* serial, int serialLen,
                               const char* time, int timeLen);

/* ---- signing */
SKV_API int SKV_Sign(const char* certId, const char* unused2, const char* propertyInfo, int propertyInfoLen,
                     const char* algorithm, const char* unused6, const char* dataHash, int dataHashLen,
                     const char* unused9, int unused10, const char* seal, int sealLen, char* out,
                     int* outLen);
/* The numbers in unused2 and unused6 are argument positions; callers must still fill those places. */
SKV_API int SKV_GetDataForSign(const char* certId, const char* unused2, const char* propertyInfo,
                               int propertyInfoLen, const char* algorithm, const char* unused6,
                               const char* dataHash, int dataHashLen, const char* seal, int sealLen,
                               char* out, int* outLen);
SKV_API int SKV_GetSignature(const char* signatureValue, int len, char* out, int* outLen);

/* ---- verification */
SKV_API int SKV_Check_SES_Signature(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Cert(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Time(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Seal(const char* sig, int sigLen);
SKV_API int SKV_Check_SES_Signature_Hash(const char* sig, int sigLen, const char* data, int dataLen);
SKV_API int SKV_Check_SES_Signature_Hash_Ex(const char* sig, int sigLen, const char* hash, int hashLen);
/* filePath has no length beside it, so only a terminating zero can mark its end. */
SKV_API int SKV_Check_SES_Signature_Hash_BigFile(const char* sig, int sigLen, const char* filePath);
SKV_API int SKV_Verify_SES_Sign(const char* sig, int sigLen, const char* data, int dataLen);
SKV_API int SKV_Verify_SES_Sign_Ex(const char* sig, int sigLen, const char* hash, int hashLen);
SKV_API int SKV_Verify_SES_Sign_BigFile(const char* sig, int sigLen, const char* filePath);

/* ---- extraction and seal information */
SKV_API int SKV_GetPic_From_SESeal(const char* seal, int len, char* out, int* outLen, char* type);
SKV_API int SKV_Get_Pic_From_UKey(const char* unused1, int unused2, const char* seal, int len, char* out,
                                  int* outLen);
SKV_API int SKV_Get_Pic_From_Eseal(const char* seal, int len, char* out, int* outLen);
SKV_API int SKV_Get_Pic_From_Eseal_Ex(const char* seal, int len, char* out, int* outLen, int* width,
                                      int* height);
SKV_API int SKV_Get_SealName_From_Eseal(const char* seal, int len, char* out, int* outLen);
SKV_API int SKV_Get_Sign_Cert_From_SIG(const char* sig, int len, char* out, int* outLen);
SKV_API int SKV_Get_Sign_Time_From_SIG(const char* sig, int len, char* out, int* outLen);
SKV_API int SKV_Get_Pic_From_SIG(const char* sig, int len, char* out, int* outLen);
SKV_API int SKV_Get_Pic_From_SIG_Ex(const char* sig, int len, char* out, int* outLen, int* width,
                                    int* height);
/* Each buffer is followed by its own length pointer. All the outputs share two types, so the
   compiler cannot notice swapped pairs; the order is the contract. */
SKV_API int SKV_GetSealInfo(const char* seal, int len, char* code, int* codeLen, char* version,
                            int* versionLen, char* vid, int* vidLen, char* type, int* typeLen, char* name,
                            int* nameLen, char* cert, int* certLen, char* validStart, int* validStartLen,
                            char* validEnd, int* validEndLen, char* createDate, int* createDateLen,
                            char* makerName, int* makerNameLen, char* algorithm, int* algorithmLen);

/* ---- seal-status query */
SKV_API int SKV_Request_Eseal_Status(const char* sealCode, int codeLen, const char* sealName, int nameLen,
                                     const char* timestamp, int timestampLen);

#endif /* ZEPHRON_ZEPHRON_H */
