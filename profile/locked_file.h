#ifndef VEXLO_PROFILE_LOCKED_FILE_H
#define VEXLO_PROFILE_LOCKED_FILE_H

// Holding the destination exclusively for the whole read-modify-write, so
// that two writers of one file never lose each other's parameter.
//
// Calling sequence, with a resolved Destination (destination_folder.h):
//
//   LockedFile file;
//   switch (open_locked(dest, rules, deadline, file)) {
//     case LockStatus::locked:  read, plan and replace the file, then
//                               close(file.fd), which releases the lock;
//     case LockStatus::missing: create it (create_with_edit); if another
//                               process took the name first, start again;
//     case LockStatus::moved:   the name has become a link since it was
//                               resolved: resolve the path again;
//     case LockStatus::refused: fail, nothing was changed.
//   }
//
// The lock is an exclusive flock() on the file, waited for until `deadline`
// (lock_wait.h). A writer replaces the file by renaming a new one over it,
// so a writer that waited may wake holding a file that is no longer at the
// name; open_locked() then starts again on the file that is. The name is
// looked at in the destination's folder without following it, so a link
// put in its place is never mistaken for the locked file. Readers take no
// lock: every replacement is a single rename, so they see the old file or
// the new one. Programs that ignore the lock are not held off.
//
// Refused are: anything but a regular file (looked at before it is opened,
// and opened without blocking, so a FIFO or a device has no effect); a file
// this user may not open for writing (a read-only, immutable or append-only
// file, even where the folder would let it be replaced); another user's
// file in a sticky folder where fs.protected_regular forbids writing it
// (sticky_folder_rules.h); a lock not had by the deadline.

#include <chrono>

#include <sys/stat.h>

#include "profile/destination_folder.h"
#include "profile/sticky_folder_rules.h"

namespace vexlo::profile {

// How long a writer waits for another holder of the lock.
inline constexpr std::chrono::seconds lock_wait_limit{30};

struct LockedFile {
  int fd = -1;          // open for reading and writing, exclusively locked
  struct stat info {};  // the file as it was once locked
};

enum class LockStatus {
  locked,   // file.fd is open and locked; the caller closes it
  missing,  // no file has the name
  moved,    // the name is now a symbolic link
  refused,  // see above; nothing is open
};

// Opens the regular file dest.name for writing and locks it.
LockStatus open_locked(const Destination& dest, const StickyFolderRules& rules,
                       std::chrono::steady_clock::time_point deadline, LockedFile& file);

}  // namespace vexlo::profile

#endif
