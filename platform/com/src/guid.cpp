/*
 * Converts GUIDs from narrow or UTF-16 text and back to braced upper-case text; unreadable text
 * gives nullopt.
 */
#include <cstdio>

#include "com/guid.h"

namespace vcom {

std::optional<GUID> GuidFromString(std::string_view text) {
  GUID g;
  if (!detail::ParseGuid(text, g)) return std::nullopt;
  return g;
}

std::optional<GUID> GuidFromString(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) {
    // Without this test the cast could turn a foreign character into a hex digit: U+0141 would
    // become 'A'.
    if (c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  return GuidFromString(std::string_view(narrow));
}

std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

}  // namespace vcom
