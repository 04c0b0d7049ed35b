// The styled JSON layout that the parameter records' and the evidence record's peers compare
// byte for byte.
#pragma once

#include <json/value.h>

#include <string>

namespace vemo_json {

// jsoncpp's StyledWriter layout (three spaces a level, members sorted by key, " : " between key and
// value, short arrays of scalars on one line, a line break after the root) with text bytes
// written as they are: jsoncpp's old StyledWriter turns every non-ASCII byte into a \u escape,
// which the record texts (system code page bytes, Chinese text) must not get.
std::string StyledText(const Json::Value& root);

}  // namespace vemo_json
