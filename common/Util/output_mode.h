// The permission bits of the files a user asked for (sealed and saved documents, attachments,
// exported files), for every deliverable that writes them: the kernel, the viewer control and
// the scripting object. Private working files are not outputs: they keep the 0600 they are
// created with.
#pragma once

#include <sys/types.h>

#include <string>

// The process's file-mode creation mask, read without changing it (other threads may be
// creating files at the same moment).
mode_t vemo_current_umask();

// The mode to give the complete temporary file that is renamed over target:
// - a regular file already at target keeps its own mode, as writing into it would have;
// - else, with the path of the file the output was made from, that file's permission bits
//   less the umask (what `cp` gives a new copy);
// - else 0666 less the umask (what any program's new file gets).
// The set-id and sticky bits of a source are never carried to a new file.
mode_t vemo_output_mode(const std::string& target, const std::string& made_from = {});

// The file an output written to path replaces: path itself, or where its chain of symbolic
// links leads (a link's relative target read from the link's folder; at most 40 links). A
// link to nothing gives the path it names, which the write then makes. A part file is made
// beside this file and renamed over it, so that a link stays a link.
std::string vemo_output_file(const std::string& path);

// Makes a rename or removal in the folder holding path durable; false when the folder
// cannot be opened or synced.
bool vemo_sync_parent_folder(const std::string& path);
