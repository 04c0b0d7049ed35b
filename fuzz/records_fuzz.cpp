// The viewer control's parameter records as pages and servers hand them in: the watermark,
// sign-content and application-data records and the business server's seal parameters (the
// first byte picks the reader). A record that reads is written again and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PdfStructure/PdfShowStructure.h"
#include "WSParams/WsParam.h"

namespace {

template <class Record>
void RoundTrip(const std::string& text) {
  Record r;
  if (!r.fromJson(text)) return;
  Record again;
  if (!again.fromJson(r.toJson())) std::abort();  // the record's own text does not read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      RoundTrip<WaterMarkParam>(text);
      break;
    case 1:
      RoundTrip<SignContentParam>(text);
      break;
    case 2:
      RoundTrip<AppDataParam>(text);
      break;
    default: {
      std::vector<WsParam> list;
      (void)WsParam::parseArray(text, list);
      break;
    }
  }
  return 0;
}
