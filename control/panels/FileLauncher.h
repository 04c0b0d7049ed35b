// Opening a saved attachment with the program the desktop associates with it. The opener is
// a hook: the control's default hands the file to QDesktopServices; tests install a recorder.
// Programs, scripts and desktop entries are never handed over, whatever the hook.
#pragma once

#include <functional>
#include <string>

using FileOpener = std::function<bool(const std::string& path)>;
// Installs an opener (null restores the default). Returns the previous one.
FileOpener SetFileOpener(FileOpener opener);
// True when the file is a program, a script or a desktop entry (by its name or its first bytes).
bool IsLaunchableProgram(const std::string& path);
// Opens the file through the opener unless it is a program; a refusal is logged. True when
// the opener took the file.
bool OpenWithAssociatedProgram(const std::string& path);
