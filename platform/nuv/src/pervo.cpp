// The library's own time-stamp functions: RFC 3161 tokens checked against the time-stamp
// roots of the settings ("Roots" under HKEY_CURRENT_USER\Software\Vemo\TimeStamp), and the
// token's time in Beijing time.
#include <openssl/asn1.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "NuvOpt.h"
#include "timestamp/tsa.h"
#include "win32/win32.h"

// C linkage keeps the exported names unmangled, and default visibility exports them even if the
// library is built with hidden symbols.
#define NUV_API extern "C" __attribute__((visibility("default")))

namespace {

// The library's codes, as in the rest of the library.
constexpr int kNotSupported = 0x0B000002;
constexpr int kBadParam = 0x0B000005;
constexpr int kBufferSmall = 0x0B000009;
constexpr int kBadToken = 0x0B00000A;
constexpr int kNotVerified = 0x0B00000B;

constexpr int kModeStampedBytes = 1;
constexpr int kItemTime = 1;

std::string Bytes(const unsigned char* p, int n) {
  return n > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// GeneralizedTime (UTC, perhaps with fractions) as YYYYMMDDhhmmss at +08:00.
bool BeijingDigits(const std::string& generalized, std::string& out) {
  ASN1_GENERALIZEDTIME* t = ASN1_GENERALIZEDTIME_new();
  struct tm tm {};
  // The chain stops at the first failure. A failed allocation leaves t null, which the free below
  // accepts.
  bool ok = t && ASN1_GENERALIZEDTIME_set_string(t, generalized.c_str()) == 1 && ASN1_TIME_to_tm(t, &tm) == 1;
  ASN1_GENERALIZEDTIME_free(t);
  if (!ok) return false;
  // timegm reads the fields as UTC, so adding eight hours and splitting with gmtime_r gives
  // Beijing wall time whatever the process's own time zone: 20240101180000Z becomes
  // 20240102020000.
  time_t at = timegm(&tm) + 8 * 3600;
  struct tm b {};
  if (!gmtime_r(&at, &b)) return false;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour,
                b.tm_min, b.tm_sec);
  out = buf;
  // The shift can push the year to five digits: 99991231200000Z would give 15 characters and is
  // refused, so callers can rely on exactly 14.
  return out.size() == 14;
}

}  // namespace

NUV_API int Pervo_VerifyTimeStamp(void* context, const unsigned char* token, int tokenLen,
                                  const unsigned char* signerCert, int signerCertLen, int mode,
                                  const unsigned char* data, int dataLen) {
  if (!context || !token || tokenLen <= 0 || dataLen < 0 || (dataLen > 0 && !data)) return kBadParam;
  // No signer certificate can be passed: the pointer must be null and its length zero.
  if (signerCert || signerCertLen != 0 || mode != kModeStampedBytes) return kNotSupported;
  std::string roots = vw::reg::GetString(vts::kSettingsKey, "Roots").value_or("");
  int r = vts::VerifyToken(Bytes(token, tokenLen), Bytes(data, dataLen), roots);
  if (r == vts::kOk) return 0;
  // Any result other than success or a malformed token is reported as not verified.
  return r == vts::kBadToken ? kBadToken : kNotVerified;
}

// Reads the time without verifying the token; that is Pervo_VerifyTimeStamp's job. With a null out
// it only reports the length, 14, without the terminator.
NUV_API int Pervo_GetTimeStampInfo(void* context, const unsigned char* token, int tokenLen, int item, char* out,
                                   int* outLen) {
  if (!context || !token || tokenLen <= 0 || !outLen) return kBadParam;
  if (item != kItemTime) return kNotSupported;
  auto when = vts::TokenTime(Bytes(token, tokenLen));
  std::string digits;
  if (!when || !BeijingDigits(*when, digits)) return kBadToken;
  if (!out) {
    *outLen = static_cast<int>(digits.size());
    return 0;
  }
  // One byte more than the reported length is needed: 14 fails and 15 passes. On failure *outLen
  // stays unchanged.
  if (*outLen < static_cast<int>(digits.size()) + 1) return kBufferSmall;
  std::memcpy(out, digits.c_str(), digits.size() + 1);
  *outLen = static_cast<int>(digits.size());
  return 0;
}

// The build stops if an exported signature drifts from the function pointer type that callers use.
static_assert(std::is_same_v<decltype(&Pervo_VerifyTimeStamp), PFN_Pervo_VerifyTimeStamp>);
static_assert(std::is_same_v<decltype(&Pervo_GetTimeStampInfo), PFN_Pervo_GetTimeStampInfo>);
