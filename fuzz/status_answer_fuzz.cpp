// The JSON records of the seal-format module: the seal server's status answer it reads, and
// the status request it writes (which must read back as the texts it was made of).
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "SkvChecks.h"

namespace {
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || n > s.size() - i - 1) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int status = 0;
  (void)zeph::ReadStatusAnswer(text, status);

  const std::string request = zeph::BuildStatusRequest(text, "name", "2026-01-01 00:00:00");
  if (!valid_utf8(text)) return 0;  // a JSON reader refuses other bytes
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(request.data(), request.data() + request.size(), &root, &errors) ||
      root["sealCode"].asString() != text)
    std::abort();  // the request does not say what it was given
  return 0;
}
