// The open and save dialogs. A host that shows windows installs a chooser; without one the
// dialog counts as cancelled, so an unattended process never blocks on a window.
#include "file_dialogs.h"

#include <mutex>

namespace corvane {

namespace {
std::mutex g_mutex;
FileChooser g_chooser;

std::optional<std::string> choose(bool save) {
  FileChooser chooser;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    chooser = g_chooser;
  }
  if (!chooser) return std::nullopt;
  FileChoice choice;
  choice.save = save;
  choice.title = save ? "保存" : "打开文档";
  choice.filters = {{"PDF Documents (*.pdf)", "*.pdf"}, {"All Files", "*"}};
  std::optional<std::string> path = chooser(choice);
  if (path && path->empty()) return std::nullopt;
  return path;
}
}  // namespace

FileChooser SetFileChooser(FileChooser chooser) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FileChooser old = std::move(g_chooser);
  g_chooser = std::move(chooser);
  return old;
}

std::optional<std::string> ChooseOpenPath() { return choose(false); }
std::optional<std::string> ChooseSavePath() { return choose(true); }

}  // namespace corvane
