// The client's start-up, shared by the program and the demo driver.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VantorDlg.h"

namespace vantor {

// The program's folder with a trailing "/" (from /proc/self/exe, dots in folder names kept).
std::string ProgramFolder();

// Loads the settings (folder + "PdfConfig.ini"), starts the log, installs the Qt dialogs behind boxes, choosers and the
// device prompts, and makes the main window with its control. Null (logged, on stderr) when the
// control cannot be created.
std::unique_ptr<CVantorDlg> StartVantor(std::optional<std::string> path, const std::string& folder);

// The whole program: 0 after the window closed, 2 when the control cannot be created.
int RunVantor(int argc, char** argv);

}  // namespace vantor
