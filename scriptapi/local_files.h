// Local-file helpers of the scripting object: script paths to file-system paths, whole-file
// reads and replacing writes, the hexadecimal file text, the answer folder and the shell's
// "open".
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A script path in the system code page, whole; nothing when it is empty, holds a zero
// character or is longer than PATH_MAX - 1 bytes (a path is refused, never cut).
std::optional<std::string> LocalPath(std::u16string_view path);

// Creates each missing folder along path; the last component is not created.
bool CreateParentFolders(const std::string& path);

// The whole file; nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
// A new file beside path that is renamed over path by commit(): readers see the old file or
// the whole new one, and a write that fails or is never committed leaves path as it was.
// Through a link the file it leads to is replaced; only a regular file or nothing yet is:
// for a device, a FIFO, a socket, a folder or a loop of links ok() is false from the start.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool write(const void* data, size_t size);
  bool commit();

 private:
  std::string path_, temp_;
  int fd_ = -1;
};
bool ReplaceFile(const std::string& path, const uint8_t* data, size_t size);

// The bytes of hexadecimal file text: two digits per byte, high digit first, each digit read
// as the scripts' writer does (a-f, A-F, digits; other characters by their low bits).
// Nothing when the text holds fewer than 2 * size digits: such text was never written whole.
std::optional<std::vector<uint8_t>> DecodeHexText(std::string_view text, uint32_t size);

// The per-user answer folder (private folder + "PDFTemp/"), created when missing; empty on
// failure.
std::string AnswerFolder();
// "vemo" + local YYYYMMDDhhmmss + extension (".pdf", ".cer") of time t.
std::string AnswerName(std::time_t t, const std::string& extension);

// Opens a file with the user's program for it (the shell's "open"). The default runs
// xdg-open with the path as its only argument, in folder, without a shell, and does not wait.
using ShellOpenHook = std::function<bool(const std::string& path, const std::string& folder)>;
ShellOpenHook SetShellOpenHook(ShellOpenHook hook);  // null restores the default
bool ShellOpen(const std::string& path, const std::string& folder);

}  // namespace corvane
