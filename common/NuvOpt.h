// Binding of the Nuv certificate library (libNuvAppCOM.so), loaded at run time by absolute
// path; every entry is resolved by name. The function types below are the library's calling
// contract (the stand-in in platform/nuv checks its definitions against them).
#pragma once

#include <string>

extern "C" {
// Every function answers 0 for success or the library's own failure code.
typedef int (*PFN_SOF_Initialize)(void** context);
typedef int (*PFN_SOF_InitializeEx)(void** context, const char* config);
typedef int (*PFN_SOF_Finalize)(void* context);
typedef int (*PFN_SOF_Login)(void* context, const char* certId, const char* pin);
typedef int (*PFN_SOF_Logout)(void* context);
// "certId||name&&&" records of the certificates on the device.
typedef int (*PFN_SOF_GetUserList)(void* context, char* out, int* outLen);
typedef int (*PFN_SOF_SignMessage)(void* context, const char* certId, const unsigned char* data, int dataLen,
                                   unsigned char* out, int* outLen);
typedef int (*PFN_SOF_SignMessageEx)(void* context, const char* certId, const unsigned char* data, int dataLen,
                                     int flags, unsigned char* out, int* outLen);
typedef int (*PFN_SOF_Base64Encode)(void* context, const unsigned char* data, int dataLen, char* out, int* outLen);
typedef int (*PFN_SOF_Base64Decode)(void* context, const char* text, int textLen, unsigned char* out, int* outLen);
typedef int (*PFN_SOF_VerifySignedMessage)(void* context, const unsigned char* message, int messageLen,
                                           const unsigned char* data, int dataLen);
// Without a buffer *outLen receives the length; with one *outLen is its capacity.
typedef int (*PFN_SOF_ExportUserCert)(void* context, const char* certId, unsigned char* out, int* outLen);
// The item as NUL-terminated text; *outLen the text length (no terminator counted).
typedef int (*PFN_SOF_GetCertInfo)(void* context, const unsigned char* cert, int certLen, int item, char* out,
                                   int* outLen);
typedef int (*PFN_SOF_GetCertInfoByOid)(void* context, const unsigned char* cert, int certLen, const char* oid,
                                        char* out, int* outLen);
typedef int (*PFN_SOF_SignHashData)(void* context, const char* certId, const unsigned char* hash, int hashLen,
                                    unsigned char* out, int* outLen);
typedef int (*PFN_SOF_EncryptData)(void* context, const unsigned char* cert, int certLen, const unsigned char* data,
                                   int dataLen, unsigned char* out, int* outLen);
typedef int (*PFN_SOF_GetInfoFromSignedMessage)(void* context, const unsigned char* message, int messageLen,
                                                int item, char* out, int* outLen);
typedef int (*PFN_SOF_DecryptData)(void* context, const char* certId, const unsigned char* data, int dataLen,
                                   unsigned char* out, int* outLen);
typedef int (*PFN_SOF_EncryptDataEx)(void* context, const unsigned char* cert, int certLen,
                                     const unsigned char* data, int dataLen, int flags, unsigned char* out,
                                     int* outLen);
// 0 valid; -1 rejected (untrusted, bad signature), -2 outside its validity, -3 revocation
// cannot be settled (no list), -6 revoked or the list cannot be used.
typedef int (*PFN_SOF_ValidateCert)(void* context, const unsigned char* cert, int certLen);
typedef int (*PFN_GetDeviceCountEx)(void* context, int* count);
typedef int (*PFN_GetDeviceInfo)(void* context, int index, int item, char* out, int* outLen);
typedef int (*PFN_SOF_ReadFile)(void* context, const char* name, unsigned char* out, int* outLen);
// Hash algorithms: 1 SM3 (with certificate and identity: the GM/T 0009 Z value is hashed
// first), 2 SHA-1, 4 SHA-256. *digestLen is the capacity on entry, the digest length on return.
typedef int (*PFN_SOF_HashFile)(void* context, int algorithm, const char* path, const unsigned char* cert,
                                int certLen, const unsigned char* id, int idLen, unsigned char* digest,
                                int* digestLen);
typedef int (*PFN_SOF_HashData)(void* context, int algorithm, const unsigned char* data, int dataLen,
                                const unsigned char* cert, int certLen, const unsigned char* id, int idLen,
                                unsigned char* digest, int* digestLen);
typedef int (*PFN_SOF_SignHashMessage)(void* context, const char* certId, const unsigned char* hash, int hashLen,
                                       unsigned char* out, int* outLen);
typedef int (*PFN_SOF_VerifySignedHashMessage)(void* context, const unsigned char* message, int messageLen,
                                               const unsigned char* hash, int hashLen);
typedef int (*PFN_SOF_VerifySignedHashData)(void* context, const unsigned char* cert, int certLen,
                                            const unsigned char* hash, int hashLen, const unsigned char* sig,
                                            int sigLen);
// 0x10004 SHA-256 with RSA, 0x20101 SM3 with SM2, 0 back to the device's default.
typedef int (*PFN_SOF_SetSignMethod)(void* context, int method);
typedef int (*PFN_SOF_GetSignMethod)(void* context, int* method);
typedef int (*PFN_SOF_SignData)(void* context, const char* certId, const unsigned char* data, int dataLen,
                                unsigned char* out, int* outLen);
typedef int (*PFN_SOF_WriteFile)(void* context, const char* name, const unsigned char* data, int dataLen);
typedef int (*PFN_SOF_VerifySignedData)(void* context, const unsigned char* cert, int certLen,
                                        const unsigned char* data, int dataLen, const unsigned char* sig,
                                        int sigLen);
typedef int (*PFN_SOF_TSVerifyPDFSignature)(void* context, const unsigned char* data, int dataLen);
typedef int (*PFN_SOF_TSGetPDFSignatureInfo)(void* context, const unsigned char* data, int dataLen, int item,
                                             char* out, int* outLen);
// An RFC 3161 token checked against the configured time-stamp roots. signerCert/signerCertLen
// are reserved (null, 0); mode 1: data are the stamped bytes, whose hash must be the token's
// imprint.
typedef int (*PFN_Pervo_VerifyTimeStamp)(void* context, const unsigned char* token, int tokenLen,
                                         const unsigned char* signerCert, int signerCertLen, int mode,
                                         const unsigned char* data, int dataLen);
// Item 1: the token's time as 14 digits YYYYMMDDhhmmss at +08:00, NUL-terminated.
typedef int (*PFN_Pervo_GetTimeStampInfo)(void* context, const unsigned char* token, int tokenLen, int item,
                                          char* out, int* outLen);
typedef int (*PFN_SOF_PubKeyEncrypt)(void* context, const unsigned char* cert, int certLen,
                                     const unsigned char* data, int dataLen, unsigned char* out, int* outLen);
typedef int (*PFN_SOF_PriKeyDecrypt)(void* context, const char* certId, const unsigned char* data, int dataLen,
                                     unsigned char* out, int* outLen);
typedef int (*PFN_SOF_TSGenPDFSignature)(void* context, const unsigned char* data, int dataLen,
                                         unsigned char* out, int* outLen);
typedef int (*PFN_SOF_GetLastError)(void* context);
typedef int (*PFN_EnumFilesInDevice)(void* context, char* out, int* outLen);
typedef int (*PFN_SOF_GetLastLoginCertID)(void* context, char* out, int* outLen);
// Item 5 a revocation list, 6 a trust chain (one or more certificates), as Base64 text of DER.
typedef int (*PFN_SetUserConfig)(void* context, int item, const char* text);
}

// Holder of one loaded library.
class DynamicDLL {
 public:
  virtual ~DynamicDLL() = default;  // does not free the library; the derived class does
  virtual int BindFunctions(bool bind) { (void)bind; return 0; }
  // 1 when loaded and bound; 0 when a library is already held or the path does not load
  // (only absolute paths load).
  int Load(const std::string& path);
  void Unload();
  bool IsLoaded() const { return m_module != nullptr; }
  void* Module() const { return m_module; }

 protected:
  void* m_module = nullptr;
};

// Which deliverable's name list the binding resolves.
enum class NuvNameSet { Zephron, Lumaro, Ambrel };

class CNuvOpt : public DynamicDLL {
 public:
  explicit CNuvOpt(const std::string& path, NuvNameSet names = NuvNameSet::Zephron);
  ~CNuvOpt() override;
  int BindFunctions(bool bind) override;
  // Number of names this binding resolves (32 for the seal-format module).
  static int NameCount(NuvNameSet names);
  NuvNameSet Names() const { return m_names; }

  PFN_SOF_Initialize SOF_Initialize = nullptr;
  PFN_SOF_InitializeEx SOF_InitializeEx = nullptr;
  PFN_SOF_Finalize SOF_Finalize = nullptr;
  PFN_SOF_Login SOF_Login = nullptr;
  PFN_SOF_Logout SOF_Logout = nullptr;
  PFN_SOF_GetUserList SOF_GetUserList = nullptr;
  PFN_SOF_SignMessage SOF_SignMessage = nullptr;
  PFN_SOF_SignMessageEx SOF_SignMessageEx = nullptr;
  PFN_SOF_Base64Encode SOF_Base64Encode = nullptr;
  PFN_SOF_Base64Decode SOF_Base64Decode = nullptr;
  PFN_SOF_VerifySignedMessage SOF_VerifySignedMessage = nullptr;
  PFN_SOF_ExportUserCert SOF_ExportUserCert = nullptr;
  PFN_SOF_GetCertInfo SOF_GetCertInfo = nullptr;
  PFN_SOF_SignHashData SOF_SignHashData = nullptr;
  PFN_SOF_EncryptData SOF_EncryptData = nullptr;
  PFN_SOF_GetInfoFromSignedMessage SOF_GetInfoFromSignedMessage = nullptr;
  PFN_SOF_DecryptData SOF_DecryptData = nullptr;
  PFN_SOF_EncryptDataEx SOF_EncryptDataEx = nullptr;
  PFN_SOF_ValidateCert SOF_ValidateCert = nullptr;
  PFN_GetDeviceCountEx GetDeviceCountEx = nullptr;
  PFN_GetDeviceInfo GetDeviceInfo = nullptr;
  PFN_SOF_ReadFile SOF_ReadFile = nullptr;
  PFN_SOF_HashFile SOF_HashFile = nullptr;
  PFN_SOF_HashData SOF_HashData = nullptr;
  PFN_SOF_SignHashMessage SOF_SignHashMessage = nullptr;
  PFN_SOF_VerifySignedHashMessage SOF_VerifySignedHashMessage = nullptr;
  PFN_SOF_VerifySignedHashData SOF_VerifySignedHashData = nullptr;
  PFN_SOF_SetSignMethod SOF_SetSignMethod = nullptr;
  PFN_SOF_GetSignMethod SOF_GetSignMethod = nullptr;
  PFN_SOF_SignData SOF_SignData = nullptr;
  PFN_SOF_WriteFile SOF_WriteFile = nullptr;
  PFN_SOF_VerifySignedData SOF_VerifySignedData = nullptr;
  PFN_SOF_TSVerifyPDFSignature SOF_TSVerifyPDFSignature = nullptr;
  PFN_SOF_TSGetPDFSignatureInfo SOF_TSGetPDFSignatureInfo = nullptr;
  PFN_Pervo_VerifyTimeStamp Pervo_VerifyTimeStamp = nullptr;
  PFN_Pervo_GetTimeStampInfo Pervo_GetTimeStampInfo = nullptr;
  PFN_SOF_GetCertInfoByOid SOF_GetCertInfoByOid = nullptr;
  PFN_SOF_PubKeyEncrypt SOF_PubKeyEncrypt = nullptr;
  PFN_SOF_PriKeyDecrypt SOF_PriKeyDecrypt = nullptr;
  PFN_SOF_TSGenPDFSignature SOF_TSGenPDFSignature = nullptr;
  PFN_SOF_GetLastError SOF_GetLastError = nullptr;
  PFN_EnumFilesInDevice EnumFilesInDevice = nullptr;
  PFN_SOF_GetLastLoginCertID SOF_GetLastLoginCertID = nullptr;
  PFN_SetUserConfig SetUserConfig = nullptr;

 private:
  NuvNameSet m_names;
};

// Registry locations of the library (in the win32 layer's registry store).
extern const char* const kNuvClassId;  // "{...}" under HKEY_CLASSES_ROOT\CLSID
std::string NuvClassKey();              // "HKEY_CLASSES_ROOT\\CLSID\\{...}\\InprocServer32"
std::string NuvInstallKey();            // "HKEY_CURRENT_USER\\Software\\Vemo\\InstallPath"
extern const char* const kNuvLibraryFile;  // "libNuvAppCOM.so"

// The default value of the class's InprocServer32 key when it can be read (even empty);
// else the value "InstallPath" followed by "/Program/libNuvAppCOM.so"; else the empty
// text. Trailing NULs are removed. There is no bare-name fall-back: a library is only ever
// loaded by an absolute path.
std::string FindNuvLibraryPath();
