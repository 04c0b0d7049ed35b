// Handwriting point data: the PEN record, device names and families, the control's Base64
// decoder, bounded inflating and the point-text reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct PEN {
  int32_t x, y, pressure, flag, interval;
};

enum DeviceFamily : int { kFamilyNone = 0, kFamilyPc = 1, kFamilyAndroid = 2, kFamilyIos = 3 };
enum ScriptType : int { kScriptAtOnce = 1000, kScriptAnimate = 1001 };

// Device code of a name (2000 for DEVICE_NULL and any name outside the table).
int DeviceCodeOf(const std::string& name);
int FamilyOfCode(int code);

// The control's decoder: groups of four, CR/LF skipped between groups; a short group or a
// byte of 0x80 or above gives an empty result.
std::string decode_base64(std::string_view text);

// Inflated output above this is refused: a few kilobytes of stream could otherwise ask for
// gigabytes.
inline constexpr size_t kMaxInflatedBytes = 16u << 20;
enum class InflateResult { Ok, Empty, InitFailed, Damaged, TooLarge };
InflateResult InflateZlib(const std::string& compressed, std::string* out);

// One line of point text to a PEN (false when its comma count does not fit the family).
// rated: the device's own text (the fitting's list), else the fitted text (show list). scale:
// rated points are multiplied by it and truncated. The ios time's four-character cut belongs to
// the device's text only.
bool ParsePointLine(std::string_view line, int family, bool rated, float scale, int32_t pcInterval, PEN* out);

}  // namespace quillet
