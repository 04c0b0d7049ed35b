/*
 * Converts long values to zero-filled text and back, accepting only radix 8, 10 and 16.
 */
#include "report/NumberText.h"

#include <cstdio>
#include <cstdlib>

void NumberToText(std::string& out, long value, int width, int radix) {
  char buf[64];
  switch (radix) {
    case 16: std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(value)); break;
    // The clamp to 0..40 keeps the text within buf; value 42 in width 5 gives "00042".
    case 10: std::snprintf(buf, sizeof buf, "%0*ld", width < 0 ? 0 : (width > 40 ? 40 : width), value); break;
    case 8: std::snprintf(buf, sizeof buf, "%012lo", static_cast<unsigned long>(value)); break;
    default: out.clear(); return;
  }
  out = buf;
}

long TextToNumber(const std::string& text, long defaultValue, int radix) {
  if (radix != 10 && radix != 16 && radix != 8) return defaultValue;
  const char* begin = text.c_str();
  char* end = nullptr;
  const long value = std::strtol(begin, &end, radix);
  // strtol leaves `end` at the start when it finds no digits, so "abc" in radix 10 gives the
  // default, while "12ab" gives 12.
  return end == begin ? defaultValue : value;
}
