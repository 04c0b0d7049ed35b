// What the signature pad answers in JSON, read the way the control uses it. The pad is a
// device outside the system: every text reads as a value or as none, never as an exception.
#pragma once

#include <json/value.h>

#include <array>
#include <optional>
#include <string>

namespace pad_answers {

// The pad screen's rectangle (left, top, right, bottom) from get_extend_screen_pos. A text that
// is not a JSON object, or one that gives no area or a width or height beyond int, is no
// rectangle, so the host is never shrunk to nothing.
std::optional<std::array<int, 4>> ScreenRect(const std::string& text);

// The signature's place on the screen (left, top) from get_sign_pos; 0 for a member that is
// missing or no integer, and for a text that is not a JSON object.
std::array<int, 2> SignPosition(const std::string& text);

// The pen data from get_script_data as it goes into the evidence record; null when the text
// is not JSON.
Json::Value ScriptData(const std::string& text);

}  // namespace pad_answers
