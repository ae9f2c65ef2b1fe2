#ifndef VEXLO_SAFE_FILE_FIND_KNOWN_FILE_H
#define VEXLO_SAFE_FILE_FIND_KNOWN_FILE_H

// Opening a file only once it is known to be a regular file. Opening is not
// harmless: opening a device can arm a watchdog, rewind a tape or raise a
// modem's lines, and opening a FIFO lets a writer waiting on it go on. So
// the name is first reached without opening it for I/O (O_PATH, not
// following a link), looked at through that reference, and only a regular
// file is then opened, through the same reference (/proc/self/fd/N), so
// that it is the very object looked at. A device, FIFO or socket is never
// opened. Where /proc is not mounted, the name is opened again, without
// following a link and without blocking, and kept only when it is still the
// object looked at.

#include <string>

#include "safe_file/find/destination_folder.h"
#include "safe_file/find/file_status.h"
#include "system/unique_fd.h"

namespace vexlo::safe_file {

// Opens `name` in the folder open on `folder` with `access` (O_RDONLY or
// O_RDWR; the descriptor blocks as usual): `done` (fd holds it), `missing`,
// `look_again` (the name is a symbolic link, or by the time of the open it
// named another file, or none: a writer renamed a new file in) or `failed`
// (not a regular file, or this user may not open it so; errno tells why
// when a call failed). Nothing is open but on `done`.
FileStatus open_known_file(int folder, const std::string& name, int access, system::UniqueFd& fd);

// True when a call on a file looked at failed with `error` because another
// writer has renamed a new file over it since: through FUSE the old file
// may answer ENOENT, through NFS ESTALE (the server no longer has it).
bool renamed_over_since(int error);

// True when `file` may be what dest.name holds: where a user's link led to
// it, only a file of that user's (a swap since the link was followed cannot
// put another user's file there).
bool owned_as_bound(const Destination& dest, const struct stat& file);

// The regular file dest.name in dest's folder, open for reading; a link
// there is not followed (resolve_destination() has followed the links).
// Nothing (a closed UniqueFd) when it is missing, not a regular file or not
// readable.
system::UniqueFd open_regular_at(const Destination& dest);

// The regular file that `path` leads to, open for reading; links on the way
// are followed by the rules of link_walk.h, and the path is looked up again
// when a writer renames a file in between. Nothing otherwise.
system::UniqueFd open_regular_for_reading(const std::string& path);

}  // namespace vexlo::safe_file

#endif
