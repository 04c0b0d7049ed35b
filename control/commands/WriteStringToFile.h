// Writes a byte string to a file, replacing what the file held.
#pragma once

#include <string>
#include <string_view>

// The bytes go to a new file beside the target, which is renamed over it only once every
// byte is on disk, so readers see the old file or the whole new one, never a part. An
// existing target keeps its permissions (a link is followed to the file it names); a new one
// gets the usual 0666 less the umask. Only a regular file, or nothing yet, is replaced: a
// device, a FIFO, a socket, a folder or a loop of links is refused (errno EINVAL, EISDIR,
// ELOOP) and left as it was. True when the file holds the bytes; on failure the target is as
// it was and the reason is logged.
bool WriteStringToFile(const std::string& path, std::string_view bytes);
