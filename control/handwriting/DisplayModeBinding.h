// The display mode library (libViscalo.so), loaded for each call by its absolute path in
// the control's own folder and released again on every path: the topology of the desktop
// when the signature pad has its own screen (1 internal, 2 clone, 4 extend, 8 external).
#pragma once

#include <string>

// The topology, or 0 when the library is not used on this system or not available.
int LoadCheckDisplayMode();
// Switches to the topology: 0 when switched (or not used on this system), -1 when the library
// or its function is missing or the switch failed.
int LoadSetDisplayMode(int mode);

namespace hwdisplay {

// The same for a given OS version code (the viewer revision of the version text: below 8 is
// older than Windows 7) and a given library folder (with its trailing '/').
int CheckDisplayMode(int versionCode, const std::string& folder);
int SetDisplayMode(int versionCode, const std::string& folder, int mode);

// The version code of this system; 11 (unknown) where the version text leaves it alone.
int ViewerVersionCode();
// The control's own folder, with its trailing '/'.
std::string ControlFolder();

inline constexpr const char* kLibraryName = "libViscalo.so";

}  // namespace hwdisplay
