/*
 * Turns JSON texts into plain values, with a fallback for whatever does not fit. The two geometry
 * readers go through ReadObject and IntMember, while ScriptData takes JSON of any kind.
 */
#include "handwriting/PadAnswers.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "JsonRead/JsonRead.h"

namespace pad_answers {

namespace {

std::optional<Json::Value> ReadObject(const std::string& text) {
  Json::Value root;
  if (text.empty() || !vemo_json::Read(text, root) || !root.isObject()) return std::nullopt;
  return root;
}

int IntMember(const Json::Value& object, const char* key) {
  // The lookup takes the key as a begin and end pointer and gives null for a missing member,
  // without adding one to the object.
  const Json::Value* v = object.find(key, key + std::strlen(key));
  return v && v->isInt() ? v->asInt() : 0;
}

}  // namespace

std::optional<std::array<int, 4>> ScreenRect(const std::string& text) {
  const std::optional<Json::Value> o = ReadObject(text);
  if (!o) return std::nullopt;
  const std::array<int, 4> r = {IntMember(*o, "left"), IntMember(*o, "top"), IntMember(*o, "right"),
                                IntMember(*o, "bottom")};
  // The subtraction is done in 64 bits because int could overflow: left -2147483648 and right
  // 2147483647 give 4294967295, which the INT_MAX test below then refuses.
  const int64_t width = int64_t{r[2]} - r[0], height = int64_t{r[3]} - r[1];
  if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return std::nullopt;
  return r;
}

std::array<int, 2> SignPosition(const std::string& text) {
  const std::optional<Json::Value> o = ReadObject(text);
  if (!o) return {0, 0};
  return {IntMember(*o, "left"), IntMember(*o, "top")};
}

Json::Value ScriptData(const std::string& text) {
  Json::Value value;
  vemo_json::Read(text, value);
  return value;
}

}  // namespace pad_answers
