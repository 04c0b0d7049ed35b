// The kernel's small shared routines: folders, text conversions, Base64, hex to bytes,
// signature field names, screen resolution and file copy.
//
// Text kinds: "wide" text is UTF-16 (std::u16string / char16_t); the system ("ANSI") code
// page is UTF-8; narrow text that is not valid UTF-8 is legacy text read as GB18030.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- folders
// The per-user application-data folder of the maker: $XDG_DATA_HOME (~/.local/share)
// followed by "<maker>/", created if missing; empty on failure. Ends with a slash.
std::string vemo_get_appdata_dir(const std::string& maker = "Vemo");
// base (or vemo_get_appdata_dir() for an empty base) followed by "<folder>/", created with
// any missing parents; empty on failure. Ends with a slash.
std::string vemo_get_log_dir(const std::string& base = "", const std::string& folder = "VArovAze");

// ---------------------------------------------------------------- text conversions
// Wide text to the system code page. Unpaired surrogates become U+FFFD.
std::string vemo_ws2s(std::u16string_view ws);
std::string vemo_ws2s(const char16_t* ws);  // zero-terminated; null gives empty text
// System code page text to wide text: valid UTF-8 as such, else GB18030 (bytes that are not
// GB18030 either become U+FFFD).
std::u16string vemo_s2ws(std::string_view s);
std::u16string vemo_s2ws(const char* s);  // zero-terminated; null gives empty text
// UTF-8 to the system code page (invalid sequences become U+FFFD); empty in, empty out.
std::string vemo_utf8_to_ansi(std::string_view utf8);
// UTF-16 units that start with a byte-order mark to UTF-8: a first unit U+FEFF reads the
// units as they are, U+FFFE reads them byte-swapped; any other first unit gives empty text.
// The mark is not converted. Unpaired surrogates become U+FFFD.
std::string vemo_utf16_to_utf8(std::u16string_view units);
std::string vemo_utf16le_to_utf8(std::u16string_view units);  // no mark, units as they are
std::string vemo_utf16be_to_utf8(std::u16string_view units);  // no mark, units byte-swapped
// A PDF text string as shown to callers: with a byte-order mark (FE FF or FF FE) as UTF-16,
// else as zero-terminated text in the system code page (a UTF-8 mark EF BB BF is dropped).
// Raw non-ASCII bytes, as older versions wrote names, read as they were written.
std::u16string vemo_pdf_text_to_wide(const unsigned char* bytes, size_t length);
// Text in the system code page as the bytes of a PDF text string: ASCII as it is, anything
// else as UTF-16BE with the byte-order mark FE FF (other readers take raw bytes as
// PDFDocEncoding).
std::string vemo_pdf_text_from_ansi(std::string_view text);
// Wide text (zero-terminated) to the system code page into dest, which holds size bytes; the
// result is cut at a character boundary to fit size - 1 bytes and is always zero-terminated.
// A character takes up to 3 bytes per UTF-16 unit, so 3 * units + 1 always fits. Returns dest.
char* w2c(char* dest, const char16_t* src, size_t size);

// ---------------------------------------------------------------- small routines
// RFC 4648 Base64, "=" padding, no line breaks.
std::string vemo_base64_encode(const unsigned char* data, size_t length);
inline std::string vemo_base64_encode(std::string_view data) {
  return vemo_base64_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}
// Hex text to bytes: strlen(hex) / 2 bytes (an odd last digit is ignored; nothing is
// validated) in a new buffer from malloc, which the caller frees with free(). The byte count
// goes to *length when given. Null hex gives null.
unsigned char* HexStringToByte(const char* hex, size_t* length = nullptr);
// A new signature field name: 32 lower-case hex digits of 128 random bits and a terminator
// into dest (at least 33 bytes).
void vemo_cal_fieldname(char* dest);
// The kernel's starting resolution: trunc(((x + y) * 96 + 0.5) / 200) of the screen's pixels
// per inch (92 on a 96-DPI screen); 0 on failure.
int get_system_dpi();
// Copies source to destination (paths in the system code page), replacing it even when it is
// read-only; the destination appears whole or not at all. 0 copied, 1 failed.
int vemo_copyfile(const char* source, const char* destination);
