// The signing time of a seal as the verification report shows it, read from the text the
// kernel writes into a 256-byte buffer (a PDF date, a Chinese date or "YYYY-MM-DD hh:mm:ss").
#pragma once

#include <string>

// Rewrites `buffer` (256 bytes, NUL-terminated) into the plain form "%04d-%02d-%02d
// %02d:%02d:%02d" that the certificate check takes, and returns the display form
// "%d年%d月%d日 %d时%d分%d秒". A PDF date is moved from its own zone into the machine's local
// time; the other forms are taken as written. An empty buffer, or a PDF date that cannot be
// placed in time, gives an empty display text and leaves the buffer as it was.
std::string ConvertSigningTime(char* buffer);

// The time of a time-stamp token ("YYYYMMDDhhmmss...", the token's own time, no zone
// conversion) in the display form; empty for an empty text.
std::string TimeStampDisplayText(const char* text);
