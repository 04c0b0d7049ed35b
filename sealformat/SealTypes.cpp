/*
 * Converts between calendar time texts and seconds since 1970, splits DER bytes into elements, and
 * checks or reshapes values the seal objects hold. Time parsing goes from digits through range
 * checks to a day count, and the writers run the inverse day arithmetic first and then format. The
 * DER readers build on one another: ReadDerLength checks that the content fits the bytes at hand,
 * ReadDerElement adds the tag, and DerChildren repeats that over a content. Nothing here keeps
 * state between calls, and malformed input is answered by an empty optional, false or a code.
 */
#include "SealTypes.h"

#include <cstdio>
#include <algorithm>
#include <ctime>

namespace zeph {

namespace {

// Does no bounds check of its own: the caller must have made sure that pos + n lies within s.
// Callers ask for at most four digits, so value cannot overflow; after a failure it may hold a
// partial number.
bool Digits(std::string_view s, size_t pos, size_t n, int& value) {
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date (no dependency on the machine's zone).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097
  // + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

struct Fields {
  int year, month, day, hour, minute, second;
};

Fields UtcFields(TimeValue t) {
  int64_t days = t / 86400;
  int64_t secs = t % 86400;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For t = -1,
  // days is 0 and secs is -1; the correction makes them -1 and 86399, which is 1969-12-31
  // 23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // civil_from_days
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // The divisions take out the leap days before dividing by 365, so the last day of a cycle stays
  // in its year: doe 146096 becomes 145999 and gives year 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March here: doy 306 gives mp 10, which becomes January, day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  return Fields{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60)};
}

}  // namespace

std::optional<TimeValue> ParseAsn1TimeText(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t pos = 0;
  if (text.size() == 13) {
    int yy;
    if (!Digits(text, 0, 2, yy)) return std::nullopt;
    year = yy >= 50 ? 1900 + yy : 2000 + yy;  // RFC 5280: 50-99 are 1950-1999
    pos = 2;
  } else if (text.size() == 15) {
    if (!Digits(text, 0, 4, year)) return std::nullopt;
    pos = 4;
  } else {
    return std::nullopt;
  }
  // The length test above makes pos + 10 the last character in both forms: 12 of 13, or 14 of 15.
  if (!Digits(text, pos, 2, month) || !Digits(text, pos + 2, 2, day) || !Digits(text, pos + 4, 2, hour) ||
      !Digits(text, pos + 6, 2, minute) || !Digits(text, pos + 8, 2, second) || text[pos + 10] != 'Z')
    return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup, since month - 1 is its index.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  int maxDay = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > maxDay || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

std::string UtcTimeText(TimeValue t) {
  Fields f = UtcFields(t);
  char buf[32];
  // The double modulo keeps the two digits non-negative even for a negative year: -1 gives 99.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", ((f.year % 100) + 100) % 100, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string GeneralizedTimeText(TimeValue t) {
  Fields f = UtcFields(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02dZ", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return buf;
}

std::string V1PropertyTimeText(TimeValue t) {
  Fields f = UtcFields(t);
  // These are the years whose two digits ParseAsn1TimeText maps back to the same century; outside
  // them the short text would be read as another year.
  if (f.year >= 1950 && f.year <= 2049) return UtcTimeText(t);
  return GeneralizedTimeText(t);
}

std::optional<std::pair<size_t, size_t>> ReadDerLength(const unsigned char* p, size_t available) {
  if (available == 0) return std::nullopt;
  unsigned char first = p[0];
  if (first == 0x80) return std::nullopt;
  if (first < 0x80) {
    if (available - 1 < first) return std::nullopt;
    return std::make_pair(size_t{1}, size_t{first});
  }
  size_t n = first & 0x7F;
  // Limiting n to the width of size_t keeps the shifts below from dropping high bytes.
  if (n > sizeof(size_t) || available - 1 < n) return std::nullopt;
  size_t len = 0;
  // Big-endian: the octets 82 01 2C give n = 2 and len = 300, returned as (3, 300).
  for (size_t i = 0; i < n; ++i) len = (len << 8) | p[1 + i];
  // Subtracting from available, rather than adding to len, keeps a huge len from wrapping past the
  // check.
  if (available - 1 - n < len) return std::nullopt;
  return std::make_pair(1 + n, len);
}

std::optional<DerElement> ReadDerElement(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if ((p[0] & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tags are not used here
  auto len = ReadDerLength(p + 1, bytes.size() - 1);
  if (!len) return std::nullopt;
  return DerElement{p[0], 1 + len->first, len->second};
}

// The views returned point into the caller's bytes, which must outlive them. Bytes after the outer
// element are ignored, and an empty content gives an empty list, not a failure.
std::optional<std::vector<std::string_view>> DerChildren(std::string_view element) {
  auto e = ReadDerElement(element);
  if (!e || !(e->tag & 0x20)) return std::nullopt;
  std::string_view content = element.substr(e->headerLength, e->contentLength);
  std::vector<std::string_view> out;
  while (!content.empty()) {
    auto c = ReadDerElement(content);
    if (!c) return std::nullopt;
    out.push_back(content.substr(0, c->TotalLength()));
    content.remove_prefix(c->TotalLength());
  }
  return out;
}

// Writes raw only on success, so a failed call leaves it as it was.
int DerToRawSm2(const Bytes& der, Bytes& raw) {
  if (der.empty()) return 1;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  size_t n = der.size();
  if (p[0] != 0x30) return 2;
  auto seq = ReadDerLength(p + 1, n - 1);
  if (!seq) return 3;
  size_t pos = 1 + seq->first;
  unsigned char parts[2][32];
  for (int k = 0; k < 2; ++k) {
    // Also reached with k = 0: an empty SEQUENCE, 30 00, answers 7.
    if (pos >= n) return 7;
    if (p[pos] != 0x02) return 4;
    if (pos + 1 >= n) return 5;
    auto len = ReadDerLength(p + pos + 1, n - pos - 1);
    if (!len) return 6;
    const unsigned char* v = p + pos + 1 + len->first;
    size_t vlen = len->second;
    // One leading zero byte (sign octet) may precede a 32-byte value; anything longer
    // is not an SM2 value and is refused rather than cut.
    if (vlen == 33 && v[0] == 0x00) {
      ++v;
      --vlen;
    }
    if (vlen > 32) return 61;
    std::fill(parts[k], parts[k] + 32, 0);
    // Right-aligns the value in its zeroed half, because DER drops leading zeros: a 31-byte value
    // leaves parts[k][0] at 0.
    std::copy(v, v + vlen, parts[k] + (32 - vlen));
    pos += 1 + len->first + len->second;
  }
  if (pos != n) return 7;
  raw.assign(reinterpret_cast<const char*>(parts[0]), 32);
  raw.append(reinterpret_cast<const char*>(parts[1]), 32);
  return 0;
}

// Checks form only, not the range of the arcs: "1.2" passes, while "1", "1..2" and "1.2." fail.
bool IsDottedOid(std::string_view text) {
  if (text.empty()) return false;
  int arcs = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return false;
    ++arcs;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
    if (i == text.size()) return false;
  }
  return arcs >= 2;
}

}  // namespace zeph
