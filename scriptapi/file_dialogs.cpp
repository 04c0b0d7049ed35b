/*
 * Fills one chooser request for both dialogs, so opening and saving differ only in kind and title.
 */
#include "file_dialogs.h"

#include <win32/win32.h>

namespace corvane {

namespace {
std::optional<std::string> choose(vw::FileChooserRequest::Kind kind, const char* title) {
  vw::FileChooserRequest request;
  request.kind = kind;
  request.title = title;
  request.filter = kPdfFilter;
  std::optional<std::string> path = vw::ChooseFile(request);
  // An empty answer counts as cancelled, so callers get a usable string or nothing.
  if (path && path->empty()) return std::nullopt;
  return path;
}
}  // namespace

std::optional<std::string> ChooseOpenPath() { return choose(vw::FileChooserRequest::Open, kOpenTitle); }
std::optional<std::string> ChooseSavePath() { return choose(vw::FileChooserRequest::Save, kSaveTitle); }

}  // namespace corvane
