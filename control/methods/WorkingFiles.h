// File steps of the methods on the shown document: copies that appear whole or not at all,
// and whole-file reads with a size limit. Results are plain booleans; the caller logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace viewfiles {

// Copies source over target through a new file beside target that is renamed into place,
// so a failed copy leaves target as it was. The copy gets the permissions a new file gets
// (the source's read-only flag is not carried over); the source is not changed.
bool CopyReplacing(const std::string& source, const std::string& target);

// Writes bytes to path through a file beside it that is renamed into place.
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
