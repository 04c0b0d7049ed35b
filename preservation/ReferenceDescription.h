// The reference preservation object (resource 210): the only object text that a description
// of the second form (time stamp under the root) may carry.
#pragma once

#include <string_view>

namespace ambrel {
// UTF-8 mark, declaration line, PreserveObj as it stands one level below the root (tab
// indentation, LF line ends) and the white space up to the next tag.
std::string_view ReferenceDescription();
}  // namespace ambrel
