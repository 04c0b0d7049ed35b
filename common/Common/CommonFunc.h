// Small functions shared by the certificate viewer, the viewer control and the seal-format
// module: where a module lives, the Base64 decoding front end, number/text conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The full path of the module that contains address (a function or variable of it); a null
// address names the host program. Empty text when it cannot be found.
std::string GetModulePath(const void* address);
// The folder of that module with a trailing '/', or empty text when the path is unknown.
// The folder is the path up to its last '/', so dotted folder names ("/opt/a.b/lib") stay whole.
std::string GetModuleFolder(const void* address);

// Decodes Base64 text, skipping CR and LF between groups of four characters; anything
// irregular (a short last group, a byte of 0x80 or above) is decoded by base64_decode instead.
std::string Base64Decode(std::string_view text);

// Conversions in base 10, 16 or 8. A read skips leading white space, ignores characters after
// the value and gives the fallback when no value can be read or the base is another one.
int32_t TextToNumber(const std::string& text, int32_t fallback, int base);
float TextToFloat(const std::string& text, float fallback, int base);
// Base 16: lower-case, '0'-filled to 8 characters; base 10: '0'-filled to width (0: no fill);
// base 8: '0'-filled to 12 characters; another base: empty text.
std::string NumberToText(int32_t value, int width, int base);
std::string NumberToText(uint32_t value, int width, int base);
