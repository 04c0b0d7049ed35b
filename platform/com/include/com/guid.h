// GUIDs: class, interface and type-library identities.
//
// A GUID is written and read in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// (upper-case hex when written; either case read). Guid("{...}") is constexpr, so identities
// are constants that a typo breaks at compile time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vcom {

struct GUID {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.data4[i] != b.data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Parses the braced registry form; false for anything else.
constexpr bool ParseGuid(std::string_view s, GUID& g) {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return false;
  uint8_t bytes[16] = {};
  int n = 0;
  for (size_t i = 1; i < 37; ++i) {
    if (s[i] == '-') continue;
    int hi = HexDigit(s[i]), lo = i + 1 < 37 ? HexDigit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  if (n != 16) return false;
  g.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return true;
}
}  // namespace detail

// A GUID constant from its registry form; ill-formed text fails to compile where constant.
consteval GUID Guid(std::string_view text) {
  GUID g;
  if (!detail::ParseGuid(text, g)) throw "GUID text must be {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  return g;
}

// Run-time parse of the registry form (nullopt when malformed).
std::optional<GUID> GuidFromString(std::string_view text);
std::optional<GUID> GuidFromString(std::u16string_view text);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);

inline constexpr GUID GUID_NULL{};

}  // namespace vcom
