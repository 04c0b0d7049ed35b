// The preservation panel's door to the certificate environment (the Nuv library, loaded at
// run time by absolute path through the CNuvOpt binding).
#pragma once

#include <memory>

#include "NuvOpt.h"

namespace ambrel {

enum AppOptCode : int {
  kAppOptOk = 0,
  kNuvMissing = -4353,         // no library file at an absolute path, or it does not load
  kNuvNotInitialized = -4354,  // not initialised, or SOF_Initialize failed
  kHashBufferSmall = -4355,    // the caller's buffer cannot take the hash
  kTimeStampNotVerified = -4627,
  kTimeStampNoField = -4628,
};

class CAppOpt {
 public:
  CAppOpt() = default;
  ~CAppOpt();
  CAppOpt(const CAppOpt&) = delete;
  CAppOpt& operator=(const CAppOpt&) = delete;

  int NuvInitialize();
  int NuvUnInitialize();
  // The file's hash by algorithm name: "SM3" (with the default user id), "SHA256", anything
  // else SHA-1; names compared without case. out may be null; *length is its capacity on
  // entry and the hash length on return.
  int HashFile(const char* algorithm, const char* path, unsigned char* out, int* length);
  // 0 when the RFC 3161 token verifies over the data.
  int VerifyTimeStamp(const unsigned char* data, int dataLength, const unsigned char* token, int tokenLength);
  // The token's time as 14 digits (NUL-terminated when there is room); *length as in HashFile.
  int GetFieldDataFromTSSignatureInfo(const unsigned char* token, int tokenLength, unsigned char* out,
                                      int* length);
  bool IsInitialized() const { return m_initialized != 0; }

  // Hash algorithm identifier and user id for a name (exposed for the tests' table).
  static int AlgorithmFor(const char* name, const char** userId, int* userIdLength);

 private:
  int m_initialized = 0;
  std::unique_ptr<CNuvOpt> m_nuv;
  void* m_context = nullptr;
};

// The control's trace log: "Kalvo.log" in <local application data>/vemo_eseal/log/, level
// trace, the compact record header.
void StartTraceLog();

}  // namespace ambrel
