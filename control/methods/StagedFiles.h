// Files that the local-file methods stage in a folder the page names, and the copy they
// make of a user's file. A page may name any folder; what is created there is created new
// (never through an existing name or link) and a copy reaches its target whole or not at all.
#pragma once

#include <string>

// A copy of the regular file src in a new file "vmo" + hexadecimal digits + ".tmp" in folder,
// the name made exclusively as the system's unique-name function makes it. The copy's path,
// or empty text when no file could be made or the copy failed (nothing is left behind then).
std::string StageCopy(const std::string& folder, const std::string& src);

// Deletes the staged copies that folderText + "vmo*.tmp" names. The folder text is taken as a
// name prefix, so a text without a final "/" names files beside the folder, not in it.
void DeleteStagedCopies(const std::string& folderText);

// Copies the regular file src onto dst: a temporary file beside dst, renamed over it once
// complete. dst, when it exists, keeps its place in the folder; src is only read.
bool CopyFileReplacing(const std::string& src, const std::string& dst);
