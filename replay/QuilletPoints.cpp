#include "QuilletPoints.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace quillet {

int DeviceCodeOf(const std::string& name) {
  struct Row {
    const char* name;
    int code;
  };
  static const Row exact[] = {
      {"PAD_ESP370", 2004},        {"PAD_ESP560", 2005},         {"PAD_SYNO", 2006},
      {"SCREEN_WACOM_300", 2007},  {"SCREEN_WACOM_500", 2008},   {"SCREEN_WACOM_430", 2009},
      {"SCREEN_MORGAN10", 2010},   {"SCREEN_MORGAN195", 2012},   {"SCREEN_MORGAN215", 2013},
      {"SCREEN_MORGAN21", 2014},   {"SCREEN_EGALAXY195", 2015},  {"SCREEN_EGALAXY185", 2016},
      {"SCREEN_WACOM10", 2017},    {"SCREEN_HANVON_9011", 2018}, {"SCREEN_YJA", 2019},
      {"TAB", 2021},
  };
  for (const Row& r : exact)
    if (name == r.name) return r.code;
  if (name.compare(0, 8, "ANDROID_") == 0) return 2201;
  if (name.compare(0, 4, "IOS_") == 0) return 2701;
  if (name == "SCREEN_THIRD_PART") return 2022;
  if (name == "SIGNPAD_THIRD_PART") return 2023;
  return 2000;
}

int FamilyOfCode(int code) {
  if (code >= 2000 && code <= 2199) return kFamilyPc;
  if (code >= 2200 && code <= 2699) return kFamilyAndroid;
  if (code >= 2700 && code <= 2899) return kFamilyIos;
  return kFamilyNone;
}

std::string decode_base64(std::string_view text) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;  // '=' and every other character of the first 128
  };
  std::string out;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (i == text.size()) return out;
    if (text.size() - i < 4) return {};
    const unsigned char c[4] = {static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]),
                                static_cast<unsigned char>(text[i + 2]), static_cast<unsigned char>(text[i + 3])};
    for (unsigned char ch : c)
      if (ch >= 0x80) return {};
    const int v1 = value(c[0]), v2 = value(c[1]), v3 = value(c[2]), v4 = value(c[3]);
    out += static_cast<char>((v1 << 2) | (v2 >> 4));
    if (c[2] != '=') out += static_cast<char>(((v2 & 0xF) << 4) | (v3 >> 2));
    if (c[3] != '=') out += static_cast<char>(((v3 & 0x3) << 6) | v4);
    i += 4;
  }
}

InflateResult InflateZlib(const std::string& compressed, std::string* out) {
  out->clear();
  if (compressed.empty()) return InflateResult::Empty;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return InflateResult::InitFailed;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  char piece[32768];
  int rc = Z_OK;
  InflateResult result = InflateResult::Ok;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(piece);
    zs.avail_out = sizeof piece;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      result = InflateResult::Damaged;
      break;
    }
    const size_t got = sizeof piece - zs.avail_out;
    if (out->size() + got > kMaxInflatedBytes) {
      result = InflateResult::TooLarge;
      break;
    }
    out->append(piece, got);
    // No progress with input left means a cut stream, not the end.
    if (rc == Z_OK && got == 0 && zs.avail_in == 0) {
      result = InflateResult::Damaged;
      break;
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  if (result != InflateResult::Ok) out->clear();
  return result;
}

namespace {

// Decimal integer as atoi reads it: leading blanks, a sign, digits up to the first other
// character; out-of-range values saturate instead of overflowing.
int32_t ReadInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i++] - '0');
    if (v > INT32_MAX + int64_t{1}) v = INT32_MAX + int64_t{1};
  }
  v = neg ? -v : v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

bool ParsePointLine(std::string_view line, int family, bool rated, float scale, int32_t pcInterval, PEN* out) {
  size_t commas[3], n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ',') continue;
    if (n < 3) commas[n] = i;
    ++n;
  }
  if (family == kFamilyPc ? n != 2 : (family == kFamilyAndroid || family == kFamilyIos) ? n != 3 : true) return false;
  PEN p{};
  int32_t x = ReadInt(line.substr(0, commas[0]));
  int32_t y = ReadInt(line.substr(commas[0] + 1));
  if (rated) {
    // A float beyond int range has no defined conversion: saturate instead.
    auto scaled = [scale](int32_t v) {
      const double d = static_cast<double>(static_cast<float>(v) * scale);
      if (!(d > -2147483648.0)) return INT32_MIN;
      if (!(d < 2147483647.0)) return INT32_MAX;
      return static_cast<int32_t>(d);
    };
    x = scaled(x);
    y = scaled(y);
  }
  p.x = x;
  p.y = y;
  p.pressure = ReadInt(line.substr(commas[1] + 1));
  if (family == kFamilyPc) {
    p.interval = pcInterval;
  } else {
    std::string_view rest = line.substr(commas[2] + 1);
    // The device's time carries four leading characters that are dropped when the device's
    // text is read. The fitted text written from those points holds the shortened time; cutting
    // it again when it is read back for showing left every time 0 and no wait in a replay.
    if (family == kFamilyIos && rated) rest = rest.size() < 4 ? std::string_view() : rest.substr(4);
    p.interval = rest.empty() ? 0 : ReadInt(rest);
  }
  p.flag = 1;
  *out = p;
  return true;
}

}  // namespace quillet
