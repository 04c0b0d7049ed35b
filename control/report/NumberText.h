// Numbers in the settings records' texts: fixed width, '0' fill.
#pragma once

#include <string>

// Radix 16: eight hexadecimal digits; 10: decimal in `width`; 8: twelve octal digits; any
// other radix: empty text.
void NumberToText(std::string& out, long value, int width, int radix);
// The number the text holds in radix 10, 16 or 8 (leading white space skipped); the default
// for another radix or a text without a number.
long TextToNumber(const std::string& text, long defaultValue, int radix);
