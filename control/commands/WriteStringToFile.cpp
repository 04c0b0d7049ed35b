#include "commands/WriteStringToFile.h"

#include <cerrno>
#include <cstring>

#include "Util/vemo_log.h"
#include "methods/WorkingFiles.h"

namespace {

bool Fail(const std::string& path) {
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "WriteStringToFile failed (%s): %s", std::strerror(errno),
                 path.c_str());
  return false;
}

}  // namespace

bool WriteStringToFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) {
    errno = ENOENT;
    return Fail(path);
  }
  // The control's replacing write: through a link the file it leads to is replaced and the
  // link stays; only a regular file, or nothing yet, is replaced, and it keeps its mode.
  return viewfiles::WriteReplacing(path, bytes.data(), bytes.size()) || Fail(path);
}
