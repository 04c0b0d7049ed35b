/*
 * Splits a date text into six numbers with sscanf and formats them again for display. The numbers
 * start at 0, so parts missing from the text stay 0. ConvertSigningTime also rewrites the caller's
 * buffer, while TimeStampDisplayText only reads its input.
 */
#include "report/SigningTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kTimeBuffer = 256;

std::string DisplayText(int year, int month, int day, int hour, int minute, int second) {
  char out[128];
  std::snprintf(out, sizeof out, "%d年%d月%d日 %d时%d分%d秒", year, month, day, hour, minute, second);
  return out;
}

// Clears all 256 bytes first, so nothing of a longer earlier text remains behind the new one.
void WritePlain(char* buffer, int year, int month, int day, int hour, int minute, int second) {
  std::memset(buffer, 0, kTimeBuffer);
  std::snprintf(buffer, kTimeBuffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

}  // namespace

std::string ConvertSigningTime(char* buffer) {
  if (!buffer || buffer[0] == '\0') return std::string();
  // Forces an end within the buffer before the string is built, so the caller must really own 256
  // bytes.
  buffer[kTimeBuffer - 1] = '\0';
  const std::string text(buffer);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0;
  if (text[0] == 'D') {
    // The sign is a literal in the format, so the matching format must be picked first. With
    // neither sign, as in a date ending in Z, `zone` stays 0 and the time counts as UTC.
    const bool plus = text.find('+') != std::string::npos;
    std::sscanf(text.c_str(), plus ? "D:%4d%2d%2d%2d%2d%2d+%2d'00'" : "D:%4d%2d%2d%2d%2d%2d-%2d'00'", &year, &month,
                &day, &hour, &minute, &second, &zone);
    // The written fields are a calendar time in the signer's zone: taken as UTC first, then
    // moved by the zone, so the result never depends on the machine's own zone.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::time_t t = timegm(&tm);
    // For 09:30 with +08'00' the shift gives 01:30 UTC, which a machine at UTC+8 shows as 09:30
    // again. A failed timegm is not shifted, or the -1 would escape the test below.
    if (zone != 0 && t != static_cast<std::time_t>(-1)) {
      if (plus)
        t -= static_cast<std::time_t>(zone) * 3600;
      else if (text.find('-') != std::string::npos)
        t += static_cast<std::time_t>(zone) * 3600;
    }
    if (t == static_cast<std::time_t>(-1)) return std::string();
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::string();
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
  } else if (text.find("年") != std::string::npos) {
    std::sscanf(text.c_str(), "%4d年%2d月%2d日%2d时%2d分%2d秒", &year, &month, &day, &hour, &minute, &second);
  } else {
    std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
  }
  WritePlain(buffer, year, month, day, hour, minute, second);
  return DisplayText(year, month, day, hour, minute, second);
}

std::string TimeStampDisplayText(const char* text) {
  if (!text || text[0] == '\0') return std::string();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The field widths alone split the digits: "20240105013000" becomes 2024年1月5日 1时30分0秒.
  std::sscanf(text, "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
  return DisplayText(year, month, day, hour, minute, second);
}
