// Module frame of the seal-format module: its process-wide state, configuration setters,
// start and end of the certificate library, and version detection.
#include "ModuleFrame.h"
#include "SkvChecks.h"

#include <new>

#include "zephron/zephron.h"

namespace zeph {

namespace {
// Constructed when the library is loaded, in this order; destroyed in the reverse order.
// (The alphabet is a constant of the Base64 functions; the seal-status client is made per
// query.)
CAppOpt g_appOpt;
ModuleConfig g_config;
std::unique_ptr<ISESeal> g_currentSeal;

constexpr SealEncoding kOrder[] = {SealEncoding::V1, SealEncoding::V1_old, SealEncoding::V4, SealEncoding::V3};
}  // namespace

ModuleConfig& Config() { return g_config; }
CAppOpt& AppOpt() { return g_appOpt; }
ISESeal* CurrentSeal() { return g_currentSeal.get(); }
void ClearCurrentSeal() { g_currentSeal.reset(); }

ISESeal* ReplaceCurrentSeal(SealEncoding e) {
  g_currentSeal.reset();
  g_currentSeal = CreateSealObject(e);
  return g_currentSeal.get();
}

int EnsureCertLibrary() {
  if (g_appOpt.IsInitialized()) return 0;
  return g_appOpt.NuvInitialize() == 0 ? 0 : SKV_NOT_INITIALIZED;
}

int DetectVersion(const Bytes& data, int type, int& version) {
  auto attempt = [&](bool signature) {
    for (SealEncoding e : kOrder) {
      ISESeal* seal = ReplaceCurrentSeal(e);
      if (!seal) continue;
      int r = signature ? seal->LoadSignature(data) : seal->LoadSeal(data);
      if (r == 0) {
        version = SealVersionNumber(e);
        return true;
      }
    }
    return false;
  };
  if ((type == 0 || type == 2) && attempt(false)) return 0;
  if ((type == 1 || type == 2) && attempt(true)) return 0;
  // No encoding parsed: the slot is left empty, so no later check can run on a seal
  // loaded before this call.
  ClearCurrentSeal();
  return SKV_NO_ENCODING;
}

Bytes ArgBytes(const char* data, int len) {
  if (!data || len <= 0) return {};
  return Bytes(data, static_cast<size_t>(len));
}

}  // namespace zeph

using namespace zeph;

// No exception leaves an export: a failure to allocate or any other exception is reported
// with the given code.
#define SKV_GUARD(failCode, body) \
  try {                           \
    body                          \
  } catch (...) {                 \
    return failCode;              \
  }

SKV_API int SKV_Initialize() {
  SKV_GUARD(SKV_NUV_MISSING, {
    ClearCurrentSeal();
    if (AppOpt().IsInitialized()) return 0;
    return AppOpt().NuvInitialize();
  })
}

SKV_API int SKV_Release() {
  SKV_GUARD(0, {
    ClearCurrentSeal();
    if (AppOpt().IsInitialized()) AppOpt().NuvUnInitialize();
    return 0;
  })
}

SKV_API int SKV_SetConfig(int statusMode, const char* host, int hostLen, int timeStampFlag) {
  SKV_GUARD(SKV_NO_HOST, {
    if (!host || hostLen <= 0) return SKV_NO_HOST;
    Config().statusMode = statusMode;
    Config().serverHost.assign(host, static_cast<size_t>(hostLen));
    Config().timeStampFlag = timeStampFlag;
    return 0;
  })
}

SKV_API int SKV_SetConfigEx(int type, const char* data, int len) {
  SKV_GUARD(SKV_NO_HOST, {
    if (!data) return SKV_NO_HOST;
    switch (type) {
      case 0: Config().statusMode = len; break;
      case 1: Config().serverHost = ArgBytes(data, len); break;
      case 2: Config().timeStampFlag = len; break;
      case 3: Config().signerCrl = ArgBytes(data, len); break;
      case 4: Config().sealMakerCrl = ArgBytes(data, len); break;
      default: break;
    }
    return 0;
  })
}

namespace {
int SetUserItem(int item, const char* data, int len) {
  if (EnsureCertLibrary()) return SKV_NOT_INITIALIZED;
  return AppOpt().SetUserConfig(item, data, len) == 0 ? 0 : SKV_LIST_REFUSED;
}
}  // namespace

SKV_API int SKV_Set_CRL(const char* data, int len) { SKV_GUARD(SKV_LIST_REFUSED, { return SetUserItem(5, data, len); }) }

SKV_API int SKV_Set_Certificate_trust_chain(const char* data, int len) {
  SKV_GUARD(SKV_LIST_REFUSED, {
    int r = SetUserItem(6, data, len);
    // The module keeps the chain too: the signatures of configured revocation lists are
    // checked with the issuer certificates it holds.
    if (r == 0) RememberTrustChain(ArgBytes(data, len));
    return r;
  })
}

SKV_API int SKV_GetVersion(const char* data, int len, int type, int* version) {
  SKV_GUARD(SKV_NO_ENCODING, {
    int v = 0;
    int r = DetectVersion(ArgBytes(data, len), type, v);
    if (r == 0 && version) *version = v;
    return r;
  })
}
