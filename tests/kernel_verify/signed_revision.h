// The revision a signed file's first signature signs: what a later update is appended to, by
// the attack generator and the later-update fuzz harnesses, and where the change analysis of
// the verdict tables starts. Header only, so that harnesses
// linking nothing but the kernel can use it.
#pragma once

#include <cstdio>
#include <string>

namespace kvf {

// Where the first signature's covered bytes end: the smallest end of any ByteRange of four
// numbers; -1 when there is none.
inline long long first_signed_end(const std::string& pdf) {
  long long end = -1;
  for (size_t at = pdf.find("/ByteRange"); at != std::string::npos; at = pdf.find("/ByteRange", at + 1)) {
    long long a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(pdf.c_str() + at, "/ByteRange [%lld %lld %lld %lld", &a, &b, &c, &d) != 4 &&
        std::sscanf(pdf.c_str() + at, "/ByteRange[%lld %lld %lld %lld", &a, &b, &c, &d) != 4)
      continue;
    if (c + d > 0 && (end < 0 || c + d < end)) end = c + d;
  }
  return end;
}

// The file up to the end of the revision its first signature signs (first_signed_end, with the
// line end after it: a signer may cover the line end after %%EOF or not); empty when nothing is
// signed.
inline std::string first_signed_revision(const std::string& pdf) {
  const long long end = first_signed_end(pdf);
  if (end <= 0 || end > static_cast<long long>(pdf.size())) return {};
  size_t e = static_cast<size_t>(end);
  while (e < pdf.size() && (pdf[e] == '\r' || pdf[e] == '\n')) ++e;
  return pdf.substr(0, e);
}

}  // namespace kvf
