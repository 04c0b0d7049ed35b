// Process-wide state of the seal-format module: configuration, the current seal object,
// the certificate facade, and the module's result codes. The exports keep all state here;
// callers use the module from one thread at a time.
#pragma once

#include <memory>

#include "AppOpt.h"
#include "ISESeal.h"

namespace zeph {

enum SkvCode : int {
  SKV_OK = 0,
  SKV_NO_SEAL_PIC = -1,
  SKV_DEVICE_CANCELLED = 16,
  SKV_NO_HOST = 201,
  SKV_STATUS_NOT_USABLE = 203,
  SKV_STATUS_EXCHANGE = 204,
  SKV_LOCAL_CRL_UNREADABLE = 4100,
  SKV_NO_MEMORY_CERT = 4101,
  SKV_DIGEST_BUFFER_SMALL = 4106,
  SKV_NO_ENCODING = 4107,
  SKV_STATUS_CONTEXT = 4200,
  SKV_NUV_MISSING = 4353,
  SKV_NOT_INITIALIZED = 4354,
  SKV_SIG_TEXT_EMPTY = 4613,
  SKV_CERT_EXPORT = 4616,
  SKV_CERT_INFO = 4617,
  SKV_CERT_REJECTED = 4622,
  SKV_SIGNATURE_INVALID = 4625,
  SKV_SIGN_FAILED = 4630,
  SKV_NO_SEAL = 4634,
  SKV_TBS_ENCODE = 4635,
  SKV_USERCONFIG_REFUSED = 4637,
  SKV_SIGNER_NOT_IN_LIST = 4639,
  SKV_SIG_CONTENT = 4640,
  SKV_HASH_MISMATCH = 4641,
  SKV_SEAL_EXPIRED = 4642,
  SKV_LOAD_FORMAT = 4643,
  SKV_SEAL_SIGN_INVALID = 4644,
  SKV_SEAL_CERT_INVALID = 4645,
  SKV_CERT_KIND = 4646,
  SKV_DATE_WINDOW = 4647,
  SKV_LIST_REFUSED = 4648,
  SKV_TIME_OR_SERIAL = 4649,
  SKV_REVOCATION_UNSETTLED = 4650,
  SKV_REVOKED = 4651,
  SKV_CERT_VALIDITY = 4655,
  SKV_RAW_TO_DER = 4657,
  SKV_CRL_EMPTY = 4658,
};

struct ModuleConfig {
  int statusMode = 0;     // 1 (only 1): ask the seal server about version-4 seals
  Bytes serverHost;       // empty: no seal server configured
  int timeStampFlag = 0;  // nonzero: SKV_Sign obtains a time-stamp token
  Bytes signerCrl;        // DER revocation list for signer certificates
  Bytes sealMakerCrl;     // DER revocation list for seal-maker certificates
};

ModuleConfig& Config();
CAppOpt& AppOpt();

// The current seal object (null when the slot is empty).
ISESeal* CurrentSeal();
void ClearCurrentSeal();
// Puts a new object of the encoding in the slot (the previous one is destroyed first).
ISESeal* ReplaceCurrentSeal(SealEncoding e);

// Ensures the certificate library is started: 0, or SKV_NOT_INITIALIZED.
int EnsureCertLibrary();

// SKV_GetVersion without the export wrapper: 0 with the version, or SKV_NO_ENCODING
// (slot left empty). type 0 seal, 1 signature, 2 either (seal first).
int DetectVersion(const Bytes& data, int type, int& version);

// Copies a caller's (pointer, int length) argument; null or a length <= 0 gives empty.
Bytes ArgBytes(const char* data, int len);

}  // namespace zeph
