#ifndef VEXLO_SAFE_FILE_WRITE_REPLACE_FILE_H
#define VEXLO_SAFE_FILE_WRITE_REPLACE_FILE_H

// Puts the edited content of a profile file in place as a whole, so that a
// reader of the destination sees either the whole old file or the whole new
// one, never a mix, and a crash at any moment leaves one of the two on disk.
//
// Calling sequence, for an existing file: resolve the destination
// (destination_folder.h), open it and take its lock (locked_file.h), plan a
// Splice from it, then replace_with_edit(). That:
//   1. reads the old file's identity (file_identity.h), from the stat
//      taken when it was locked;
//   2. creates a temporary file exclusively in the destination's folder,
//      mode 0600 (temporary_file.h);
//   3. gives it the old file's owner, group, attributes and mode, but for
//      the privileges: set-id bits and capabilities (file_identity.h);
//   4. writes old head + new bytes + old tail into it (the old file's holes
//      stay holes), gives it the privileges the old file still has, and
//      fsyncs it;
//   5. renames it over the destination's name, then flushes the folder.
// Every step works relative to the folder's descriptor. On any failure the
// temporary file is removed (should even that fail, it stays behind as a
// .vexlo-* file, safe to delete) and the destination is left as it was; a
// terminating signal removes it too, and ends the process (write_signals.h).
// When the folder cannot be flushed after step 5, the new file is not known
// to be on disk: the old content, still open and locked, is put back the
// same way, and the write fails. Only when that fails too (a second failure)
// does a failed write leave the new content in place. SIGKILL or a crash can
// leave a temporary file; the destination is still the old file or the new
// one.
//
// The rename gives the destination a new inode: other hard links to the old
// file keep the old content, and the lock on the old inode is released when
// its descriptor is closed (waiting writers must then look at the name
// again).
//
// For a missing file, create_with_edit() writes the new content the same
// way and then gives it the name only if the name is still free; a racing
// creator's file is never overwritten. A name given that cannot be flushed
// is taken away again.

#include "safe_file/find/destination_folder.h"
#include "safe_file/hold/locked_file.h"
#include "system/splice.h"

namespace vexlo::safe_file {

// Writes old[0, keep_until) + the new bytes + old[resume_at, end) over dest.name,
// whose old content is open and locked in `old`: `done` (the new content is
// in place and on disk), `in_place_only` (the folder, or its file system,
// does not let us add or replace a name; nothing changed), `look_again`
// (the old file's first bytes no longer read as they did once locked, so
// the copy may hold bytes never read; nothing changed) or `failed`
// (nothing changed, but see above). SMB renames nothing over a file that
// anyone holds open (EBUSY), this writer's own descriptor included: on SMB,
// where every writer holds the folder's lock (locked_file.h), that
// descriptor is closed (ending the file's lock) and the rename tried again
// until old.deadline, while a reader may still hold the file open; then the
// write fails. Should the folder then fail to flush, the old content can no
// longer be put back. Anywhere else a busy rename (a bind-mounted file, say)
// gets an in-place edit. On the kernel's SMB client, which deletes a file
// it is asked to rename over while this machine holds it open, nothing is
// renamed over a name: the old file is renamed aside and the new one takes
// the free name (replace_file.cpp); the old content can no longer be put
// back then either.
FileStatus replace_with_edit(const Destination& dest, LockedFile& old, const system::Splice& edit);

// Creates dest.name holding only the edit's new bytes, with the permission bits
// the umask or the folder's default ACL gives a new file: `done` (it exists
// holding them, on disk), `look_again` (another process created the
// name first), `in_place_only` (the file system can give a file a name only
// as it creates it: no exclusive rename, no hard links, as on FAT, exFAT and
// SMB) or `failed`; but for `done`, nothing changed.
FileStatus create_with_edit(const Destination& dest, const system::Splice& edit);

}  // namespace vexlo::safe_file

#endif
