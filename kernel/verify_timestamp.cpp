// Document time stamps: an RFC 3161 time-stamp token over the covered bytes, checked by the
// certificate library with the trust its authority needs.
#include "cryptane.h"

#include <vector>

#include "verify_core.h"

namespace vemo::verify {

bool verify_timestamp_token(Bytes file, const std::vector<RangePair>& pairs, const std::vector<unsigned char>& token,
                            std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (covered_length(pairs, static_cast<int64_t>(file.size())) < 0) return fail("ranges outside the file");
  if (token.empty() || token.size() > 0x7fffffff) return fail("not a time-stamp token");
  std::vector<long long> flat;
  flat.reserve(pairs.size() * 2);
  for (const RangePair& r : pairs) {
    flat.push_back(r.offset);
    flat.push_back(r.length);
  }
  char text[256] = {0};
  const int rc = VerifyTimeStampDataRanges(file.data(), static_cast<long long>(file.size()), flat.data(),
                                           static_cast<int>(pairs.size()), token.data(),
                                           static_cast<int>(token.size()), text, sizeof text);
  if (rc != 0) return fail(text[0] ? text : "the time stamp does not verify (" + std::to_string(rc) + ")");
  return true;
}

}  // namespace vemo::verify
