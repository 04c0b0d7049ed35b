// The open and save dialogs of OpenLocalFile and CreateLocalFile, shown through the platform's
// file chooser hook (vw::SetFileChooserHook): a host that shows windows installs dialogs; with
// no hook the dialog counts as cancelled, so an unattended process never blocks on a window.
#pragma once

#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* kOpenTitle = "打开文档";
inline constexpr const char* kSaveTitle = "保存";
inline constexpr const char* kPdfFilter = "PDF Documents (*.pdf)|*.pdf|All Files|*|";

// The chosen path (system code page), or nothing when the user cancelled.
std::optional<std::string> ChooseOpenPath();
std::optional<std::string> ChooseSavePath();

}  // namespace corvane
