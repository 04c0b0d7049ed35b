// The signature pad's answers as the viewer control reads them: the pad screen's rectangle,
// the signature's position, and the pen data that becomes the Script part of the evidence
// record (read by the control's own record readers, then written as the record's text).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cert/OIDStructure.h"
#include "handwriting/PadAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto r = pad_answers::ScreenRect(text)) {
    // The host is moved to (left, top) and sized (right - left) x (bottom - top): both must
    // be positive ints.
    const long long w = static_cast<long long>((*r)[2]) - (*r)[0], h = static_cast<long long>((*r)[3]) - (*r)[1];
    if (w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX) std::abort();
  }
  (void)pad_answers::SignPosition(text);

  Json::Value bio(Json::objectValue);
  bio["Script"] = pad_answers::ScriptData(text);
  CertOid record;
  record.BioFeature.fromJson(bio);
  (void)record.toJsonText();
  return 0;
}
