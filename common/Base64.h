// Base64 (RFC 4648 alphabet, '=' padding, no line breaks) and the upper-case hex text of
// certificate serial numbers. Shared by the seal-format module and the controls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The alphabet, a process-wide text; a character's value is its index.
extern const std::string g_base64Alphabet;

// Encodes length bytes; an empty input gives an empty text.
std::string base64_encode(const unsigned char* data, size_t length);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
// Decodes until the first '=' or character outside the alphabet (a line break ends it too);
// padding is neither required nor checked; a lone trailing character gives nothing.
std::string base64_decode(std::string_view text);
// "%02X" per byte, in order, no separators (the content bytes of an ASN.1 INTEGER).
std::string HexUpper(const unsigned char* data, size_t length);
inline std::string HexUpper(std::string_view bytes) {
  return HexUpper(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
