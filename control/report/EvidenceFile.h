// Writing one evidence file beside the document: the whole file or nothing.
#pragma once

#include <string>
#include <string_view>

namespace report {

// Writes the bytes under a temporary name in the same folder and renames it over `path`, so
// a reader never finds half a file and an existing file stays as it was when the write fails.
// The new file gets the usual permissions (0666 less the umask). False when it is not written.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace report
