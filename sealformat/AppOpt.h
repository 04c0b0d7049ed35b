// The seal-format module's single door to the Nuv certificate library and to the time-stamp
// component. Every method but IsInitialized writes an enter and a leave line to the module
// log; library failures are written as ERROR records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NuvOpt.h"

namespace zeph {

// GM/T 0009 default signer identity for SM3 digests with the Z value.
inline constexpr char kDefaultSm2Id[] = "1234567812345678";

// Hash algorithm numbers of the library.
enum NuvHashAlg : int { NUV_HASH_SM3 = 1, NUV_HASH_SHA1 = 2, NUV_HASH_SHA256 = 4 };
// Signature schemes of SOF_SetSignMethod.
enum NuvSignMethod : int { NUV_SIGN_DEFAULT = 0, NUV_SIGN_SHA256_RSA = 0x10004, NUV_SIGN_SM3_SM2 = 0x20101 };

// The time-stamp component the facade talks to: three calls over Base64 texts.
class ITimeStampClient {
 public:
  virtual ~ITimeStampClient() = default;
  // Request text for the Base64 signature value (kind 1); empty: no answer.
  virtual std::string Request(const std::string& signatureBase64, int kind) = 0;
  // Base64 token for the request text; empty: no answer.
  virtual std::string Token(const std::string& request) = 0;
  // 0 when the token verifies against the signature value, else nonzero.
  virtual int Verify(const std::string& tokenBase64, const std::string& signatureBase64) = 0;
};
// Creates the configured time-stamp client; null when it cannot be created.
using TimeStampFactory = std::unique_ptr<ITimeStampClient> (*)();

class CAppOpt {
 public:
  CAppOpt();   // clears the fields and starts the module log
  ~CAppOpt();  // deletes the module log; does not end the library

  int IsInitialized() const { return m_initialized; }
  int NuvInitialize();
  int NuvUnInitialize();
  // The certificate of the device entry; *out is malloc'ed and belongs to the caller (free()).
  int GetKeyCertWithoutEncode(const char* certId, unsigned char** out, int* outLen);
  int GetKeyCertEx(const char* certId, unsigned char** out, int* outLen);
  // The item as NUL-terminated text in a malloc'ed buffer; *ioLen its length.
  int GetCertificateInfoEx(const unsigned char* cert, int certLen, int item, char** out, int* ioLen);
  // Digest buffer null: *ioLen receives the digest length; else *ioLen is its capacity.
  int HashData(const char* algorithm, const unsigned char* data, int dataLen, const unsigned char* cert,
               int certLen, unsigned char* digest, int* ioLen);
  int HashBigFile(const char* algorithm, const char* path, const unsigned char* cert, int certLen,
                  unsigned char* digest, int* ioLen);
  int VerifyData(const unsigned char* cert, int certLen, const unsigned char* data, int dataLen,
                 const unsigned char* sig, int sigLen);
  int SignData(const char* algorithm, const unsigned char* data, int dataLen, const char* certId,
               unsigned char** out, int* outLen);
  int SetUserConfig(int item, const char* data, int len);
  int VerifySignCert(const unsigned char* cert, int certLen);
  // Token of at most capacity bytes into tokenBuf; -1 no buffer, -2 no client, -3 / -4 no
  // answer, -5 token larger than the buffer.
  int SignTimeStamp(const unsigned char* sigValue, int sigLen, unsigned char* tokenBuf, int capacity,
                    int* tokenLen);
  // 0 verified; -1 no client; otherwise the component's answer (a message box, never blocking).
  int VerifyTimeStamp(const std::u16string& tokenBase64, const std::u16string& signatureBase64);

  // Replaces the time-stamp client maker (null: the configured RFC 3161 authority).
  static void SetTimeStampFactory(TimeStampFactory factory);
  CNuvOpt* Binding() { return m_nuv.get(); }

 private:
  std::unique_ptr<CNuvOpt> m_nuv;
  void* m_context = nullptr;
  int32_t m_initialized = 0;
};

}  // namespace zeph
