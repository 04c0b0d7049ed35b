// The certificate library's certificate reading, through its C calls: the fields it hands
// out, the extension list and a PKCS#1 check with the certificate's key.
//
// Input: one byte that picks the call (each call reads the certificate again, so one call a
// run keeps runs fast), then the certificate.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cryptane.h"

namespace {
template <typename Call>
void two_calls(Call call) {
  int length = 0;
  if (call(nullptr, &length) != 0 || length < 0 || length > (1 << 21)) return;
  std::vector<unsigned char> out(static_cast<size_t>(length) + 1);
  int capacity = length + 1;
  (void)call(out.data(), &capacity);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  static const int kFields[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17};
  const unsigned pick = data[0] % 12;
  const unsigned char* cert = data + 1;
  const int n = static_cast<int>(size - 1);
  if (pick < 10) {
    two_calls([&](unsigned char* out, int* len) { return ParseCertFieldData(cert, n, kFields[pick], out, len); });
  } else if (pick == 10) {
    two_calls([&](unsigned char* out, int* len) { return GetCertOidData(cert, n, out, len); });
  } else {
    static const unsigned char kText[] = "signed text";
    static const unsigned char kSig[64] = {0x30, 0x3e};
    (void)P1VerifySignData(cert, n, kText, sizeof kText - 1, kSig, sizeof kSig);
  }
  return 0;
}
