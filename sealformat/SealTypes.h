// Values that cross the seal-object interface, the time texts of the seal structures and
// the small DER helpers the seal objects share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeph {

// Any bytes, zero bytes included (DER, certificates, hashes, pictures, texts).
using Bytes = std::string;
// Seconds since 1970-01-01 UTC.
using TimeValue = int64_t;

struct ExtDataEntry {
  Bytes extnid;  // dotted decimal text
  bool critical = false;
  Bytes extnValue;
  bool operator==(const ExtDataEntry&) const = default;
};

// One digest entry of a certificate list: V3 (hash algorithm text, digest) and V4
// (digest type text, digest value).
struct CertDigestEntry {
  Bytes algorithm;
  Bytes digest;
  bool operator==(const CertDigestEntry&) const = default;
};

// Reads a UTCTime text of 13 characters (YYMMDDhhmmssZ; YY 50-99 are 1950-1999, 00-49
// 2000-2049) or a GeneralizedTime text of 15 characters (YYYYMMDDhhmmssZ) as the UTC
// instant it names. Any other length, a missing 'Z', a non-digit or an out-of-range field
// is a failure.
std::optional<TimeValue> ParseAsn1TimeText(std::string_view text);
// UTC calendar fields of t: "YYMMDDhhmmssZ" (year modulo 100).
std::string UtcTimeText(TimeValue t);
// UTC calendar fields of t: "YYYYMMDDhhmmssZ".
std::string GeneralizedTimeText(TimeValue t);
// The property time of a V1 seal: 13 characters for the years 1950-2049, else 15.
std::string V1PropertyTimeText(TimeValue t);

// One DER element: its tag byte, where its content starts and how long it is.
struct DerElement {
  unsigned char tag = 0;
  size_t headerLength = 0;
  size_t contentLength = 0;
  size_t TotalLength() const { return headerLength + contentLength; }
};
// Reads the length octets at p (available bytes); (octet count, content length) or nothing.
// The indefinite form fails; the available count must cover the content.
std::optional<std::pair<size_t, size_t>> ReadDerLength(const unsigned char* p, size_t available);
// Reads one element (single-byte tags only) at the start of bytes.
std::optional<DerElement> ReadDerElement(std::string_view bytes);
// The complete elements (tag, length and content) inside the content of a constructed
// element; nothing when the content does not split exactly into elements.
std::optional<std::vector<std::string_view>> DerChildren(std::string_view element);

// Turns a DER ECDSA-Sig-Value into the 64-byte raw form r||s. Codes: 1 empty, 2 not a
// SEQUENCE, 3 bad SEQUENCE length, 4 INTEGER expected, 5 nothing after an INTEGER tag,
// 6 bad INTEGER length, 7 second INTEGER missing or bytes after it, 61 an INTEGER that
// does not fit 32 bytes (after one leading zero byte).
int DerToRawSm2(const Bytes& der, Bytes& raw);

// Object identifiers are held as dotted decimal text.
bool IsDottedOid(std::string_view text);

}  // namespace zeph
