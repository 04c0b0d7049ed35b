// Small functions many parts of the control use: working-copy names, deleting and listing
// files by pattern, the UTF-8 test that decides how script text is read, hex text and the
// module's version text. All report failure through their result only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The control's private working folder ("vmouserpath" inside the per-user private folder).
std::string UserTempFolder();
// output receives the path of a new, empty file "<prefix><pid>-<random>.tmp" in the working
// folder, created exclusively; empty text when no file could be made.
void GetUserTempFileName(const std::string& prefix, std::string& output);
// Deletes the regular files of folder whose names match pattern ("*" and "?", letter case
// ignored); names beginning with "." and folders stay. True when at least one entry matched.
bool DeleteFilesByPattern(const std::string& folder, const std::string& pattern);
// Appends folder + "/" + name for every file whose name ends with suffix (case ignored), and
// descends into sub-folders whose own names end with it.
void FindFilesRecursive(const std::string& folder, std::vector<std::string>& list, const std::string& suffix);
// 5 for well-formed UTF-8 holding at least one byte above 0x7F, 1 otherwise. Lead bytes up to
// 0xFF are accepted with the continuation counts of the original UTF-8 definition.
int CheckUtf8(const unsigned char* bytes, std::size_t count);
inline int CheckUtf8(std::string_view s) {
  return CheckUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
// Text in the system code page to UTF-8; empty text when it cannot be read.
std::string AnsiToUtf8(std::string_view text);
std::string BytesToHex(std::string_view bytes);
// Every occurrence of find becomes replacement; false only for an empty text.
bool ReplaceChar(std::string& text, char find, char replacement);
// The FileVersion text of the version block a module carries, "," turned to "." and blanks
// to "0"; empty when the file has no block.
std::string GetFileVersionText(const std::string& path);
