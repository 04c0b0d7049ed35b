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

// Where an output written to path lands, and whether it may be written there. file is path
// itself, or where its chain of symbolic links leads (a link's relative target read from the
// link's folder; at most 40 links). error is 0 when file is a regular file or nothing yet (a
// link to nothing gives the path it names, which the write then makes); else the output is
// refused and nothing there is touched: ELOOP for a loop of links or a chain of more than 40,
// EISDIR for a folder, EINVAL for any other kind of file (a device, a FIFO, a socket: renaming
// a new file over one would take it from everyone who uses it), or the system's cause when the
// place cannot be looked at (EACCES, ENOTDIR, ...). A part file is made beside file and renamed
// over it, so that a link stays a link.
struct vemo_output_place {
  std::string file;
  int error = 0;
};
vemo_output_place vemo_output_place_of(const std::string& path);
// vemo_output_place_of(path).file.
std::string vemo_output_file(const std::string& path);
// The words for an output refused for error (as vemo_output_place_of gives it), naming path:
// "<path> is not a regular file: it is not replaced" and the like; "" for 0.
std::string vemo_output_refusal(const std::string& path, int error);
// Whether the file at file may still be replaced by a rename, looked at again right before it:
// true when it is a regular file or gone; else false with errno as vemo_output_place_of gives
// it (a file swapped for a device, a FIFO, a folder or a link since it was looked at first).
bool vemo_output_still_replaceable(const std::string& file);

// Makes a rename or removal in the folder holding path durable; false when the folder
// cannot be opened or synced.
bool vemo_sync_parent_folder(const std::string& path);
