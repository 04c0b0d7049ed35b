// The certificate library's PKCS#7 reading (DER and BER), through its C calls: the check of
// a detached signature, the fields it hands out and the time-stamp token inside.
//
// Input: one byte that picks the call (each call reads the whole PKCS#7 again, so one call a
// run keeps runs fast), then the PKCS#7.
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
  const unsigned pick = data[0] % 9;
  const unsigned char* p7 = data + 1;
  const int n = static_cast<int>(size - 1);
  static const unsigned char kCovered[] = "%PDF-1.7 the covered bytes of a document";
  if (pick == 0) {
    (void)P7VerifyData(kCovered, sizeof kCovered - 1, p7, n);
  } else if (pick <= 6) {
    two_calls([&](unsigned char* out, int* len) { return ParseP7FieldData(p7, n, static_cast<int>(pick), out, len); });
  } else {
    const int item = pick == 7 ? 6 : 7;
    two_calls([&](unsigned char* out, int* len) { return GetTimeStampInfo(p7, n, item, out, len); });
  }
  return 0;
}
