// The pad's screen: its rectangle on the desktop, from the display state file
// (vdisp::StateFilePath()), where a line "padrect=left,top,right,bottom" stands beside the
// topology. No file, no such line, or a line that does not give a non-empty rectangle: the
// desktop has no pad screen.
#pragma once

#include <QRect>
#include <optional>
#include <string_view>

namespace sigpad {

std::optional<QRect> PadScreenRect();
// The rectangle of one state text (for the file's reader and its tests).
std::optional<QRect> PadRectFromState(std::string_view text);

}  // namespace sigpad
