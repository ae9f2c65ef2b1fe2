#ifndef VEXLO_SAFE_FILE_HOLD_LOCKED_FILE_H
#define VEXLO_SAFE_FILE_HOLD_LOCKED_FILE_H

// Holding the destination exclusively for the whole read-modify-write, so
// that two writers of one file never lose each other's parameter.
//
// Calling sequence, with a resolved Destination (destination_folder.h):
//
//   if (!lock_folder(dest, deadline)) fail;
//   LockedFile file;
//   switch (open_locked(dest, rules, deadline, file)) {
//     case FileStatus::done:    read, plan and replace the file; the end
//                               of `file` releases the lock;
//     case FileStatus::missing: create it (create_with_edit, or where the
//                               file system cannot give a finished file
//                               its name exclusively, create_locked() and
//                               edit that); if another process took the
//                               name first, start again;
//     case FileStatus::look_again: the name has become a link since it was
//                               resolved: resolve the path again;
//     case FileStatus::failed:  fail, nothing was changed.
//   }
//
// Two locks are taken, each an exclusive flock() waited for until `deadline`
// (lock_wait.h): first on the destination's folder, then on the file. The
// folder's lock is the one writers wait for: a writer waiting for it holds
// only the folder open, never the file that the writer before it renames
// over (some file systems, such as FAT through FUSE, damage a file renamed
// over while another process holds it open, or hang). But anyone who may
// read the folder may lock it, also a user who cannot even open the file:
// so the folder's lock is waited for only while its holder may be a writer
// of the destination (root, this user, the folder's owner or the file's,
// lock_holders.h); any other holder is passed over, at once, and the file's
// lock alone decides. The file's lock holds off programs that lock the file
// itself, and writers that could not lock the folder (one this user may not
// read, a file system that cannot lock folders, or a holder passed over). A
// user who may open the file may hold its lock, but only until the
// deadline. A writer replaces the file by renaming a new one over it, so a
// writer that waited for the file's lock may wake holding a file that is no
// longer at the name; open_locked() then starts again on the file that is. The name is
// looked at in the destination's folder without following it, so a link
// put in its place is never mistaken for the locked file. Readers take no
// lock: every replacement is a single rename, so they see the old file or
// the new one. Programs that ignore the lock are not held off.
//
// Refused are: anything but a regular file (looked at before it is opened,
// and never opened, known_file.h); a file
// this user may not open for writing (a read-only, immutable or append-only
// file, even where the folder would let it be replaced); another user's
// file in a sticky folder where fs.protected_regular forbids writing it
// (sticky_folder_rules.h); a lock not had by the deadline.

#include <chrono>

#include <sys/stat.h>

#include "safe_file/find/destination_folder.h"
#include "safe_file/find/file_status.h"
#include "safe_file/find/sticky_folder_rules.h"
#include "system/unique_fd.h"

namespace vexlo::safe_file {

// How long a writer waits for another holder of the lock.
inline constexpr std::chrono::seconds lock_wait_limit{30};

// The file held for a write. It owns its descriptor: its end closes the
// file, which releases the lock.
struct LockedFile {
  system::UniqueFd fd;  // open for reading and writing, exclusively locked
  struct stat info {};  // the file as it was once locked
};

// Takes the folder's lock, which the end of dest.folder_fd releases, and
// records that it is had (dest.folder_locked). True also when the folder
// cannot be locked at all, or its holder cannot be a writer of the
// destination (the file's lock then does the work); false when a holder
// that may be a writer kept it past the deadline.
bool lock_folder(Destination& dest, std::chrono::steady_clock::time_point deadline);

// Opens the regular file dest.name for writing and locks it: `done` (file.fd
// is open and locked, owned by `file`), `missing`, `look_again` (the name has
// become a symbolic link since it was resolved) or `failed` (refused, see
// above; nothing is open).
FileStatus open_locked(const Destination& dest, const StickyFolderRules& rules,
                       std::chrono::steady_clock::time_point deadline, LockedFile& file);

// Creates dest.name empty and exclusively, with the permission bits the
// umask or the folder's default ACL gives a new file, and locks it: `done`
// (file.fd is the new, empty file, open and locked), `look_again` (the name
// exists now; nothing was created) or `failed` (it could not be created, or
// locked by the deadline; nothing is open). Another writer may see the empty
// file and lock it first; it is then waited for.
FileStatus create_locked(const Destination& dest, std::chrono::steady_clock::time_point deadline, LockedFile& file);

// True when dest.name still names the file described by `held`, not
// following a link there.
bool still_named(const Destination& dest, const struct stat& held);

}  // namespace vexlo::safe_file

#endif
