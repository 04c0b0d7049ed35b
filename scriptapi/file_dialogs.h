// The open and save dialogs of OpenLocalFile and CreateLocalFile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct FileChoice {
  bool save = false;
  std::string title;                                         // "打开文档" or "保存"
  std::vector<std::pair<std::string, std::string>> filters;  // (text, pattern)
};
// Answers the chosen path (system code page), or nothing when the user cancelled.
using FileChooser = std::function<std::optional<std::string>(const FileChoice&)>;
FileChooser SetFileChooser(FileChooser chooser);  // returns the previous one

std::optional<std::string> ChooseOpenPath();
std::optional<std::string> ChooseSavePath();

}  // namespace corvane
