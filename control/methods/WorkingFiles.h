// The control's file steps: copies and writes that appear whole or not at all, and whole-file
// reads with a size limit. Results are plain values; the caller logs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace viewfiles {

// Writes all n bytes to the open file fd.
bool WriteAll(int fd, const void* data, std::size_t n);

// Copies the regular file at source into the open file out; a folder, device or pipe named
// as the source is refused rather than read.
bool CopyInto(const std::string& source, int out);

// Writes target through a new file beside it (made exclusively, never through a link) that
// fill writes and that is then synced and renamed into place, so target is either the old
// file or the whole new one. A link at target is written through: the file it leads to is
// replaced. kCannotCreate when target is empty, is or leads to something other than a regular
// file (a device, a FIFO, a socket, a folder, a loop of links: errno as vemo_output_place_of
// gives it), or no file can be made beside it; kFailed when fill, syncing or the rename
// fails (the new file is removed). The mode is vemo_output_mode(target, madeFrom): a new
// target made from the user's document gets that document's mode less the umask.
enum class Replaced { kDone, kCannotCreate, kFailed };
Replaced ReplaceFile(const std::string& target, const std::function<bool(int fd)>& fill,
                     const std::string& madeFrom = {});

// Copies source over target, or writes bytes to path, through ReplaceFile; the source is
// only read. madeFrom as for ReplaceFile (a working copy's own 0600 is no user's mode).
bool CopyReplacing(const std::string& source, const std::string& target, const std::string& madeFrom = {});
bool WriteReplacing(const std::string& path, const void* data, std::size_t length);

// Reads the whole file when it holds at most limit bytes. 0 on success, 1 when the file
// cannot be opened or read, 2 when it is larger than limit.
int ReadWhole(const std::string& path, std::uintmax_t limit, std::vector<unsigned char>& out);

}  // namespace viewfiles

namespace viewfiles {

// An address the control downloads or posts to: "http://" or "https://" at the very start,
// in lower case.
bool IsWebAddress(const std::string& text);

}  // namespace viewfiles
