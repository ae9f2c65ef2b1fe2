#ifndef VEXLO_SAFE_FILE_HOLD_LOCKED_FILE_H
#define VEXLO_SAFE_FILE_HOLD_LOCKED_FILE_H

// Holding the destination exclusively for the whole read-modify-write, so
// that two writers of one file never lose each other's parameter.
//
// The protocol, for every writer:
//   1. Where the file system needs it (below), it first takes the folder's
//      lock, and keeps it to the end; every writer there does.
//   2. It opens the named file and takes the file's exclusive lock, and
//      keeps it from before its first read until its rename or in-place
//      edit is on disk. No writer reads or changes the file without it.
//   3. Once locked, it checks that the name still names the file it locked;
//      if not (the writer before it renamed a new file in), it lets go and
//      looks again, from the path.
//   4. Each lock is waited for until the write's deadline (30 s); a lock
//      still held then fails the write, with nothing changed.
// Both locks are flock()s, waited for by polling (lock_wait.h), but for
// the file's lock on the kernel's SMB client, which sends flock() to the
// server as a lock of every byte that fails everyone's reads: there it is
// an open-file-description lock of one byte past any content. On NFS and
// the SMB client the check of step 3 asks the server, not the client's
// cache of names (still_named()); on the SMB client by opening the name,
// since while the writer holds the old file open the client answers
// every other question about the name from that file. Who can
// delay a write: anyone who may open the file (anyone may lock what they
// may open, and no lock a writer can take on a file is out of a reader's
// reach); and, where the folder's lock is taken, anyone who may read the
// folder. Each for 30 s at most.
//
// The folder's lock (step 1) is taken on the file systems where a writer
// must not wait with the file open: SMB shares, which rename nothing over a
// file anyone holds open, the writer's own descriptor included (the writer
// closes it for its rename: the folder's lock, which every writer there
// holds, keeps the others out meanwhile); and FAT through fusefat, where a
// descriptor opened before another open of the same file reads wrong bytes.
// Where that lock cannot be taken (a folder this user may not read), the
// write fails rather than run unprotected. Everywhere else the folder's lock
// is not used: a user who may read the folder but not open the file can
// neither delay nor fail a write.
//
// Calling sequence, with a resolved Destination (destination_folder.h):
//
//   if (lock_folder_if_needed(dest, deadline) != FileStatus::done) fail;
//   LockedFile file;
//   switch (open_locked(dest, rules, deadline, file)) {
//     case FileStatus::done:    read, plan and replace the file, checking
//                               reads_as_when_locked() before the new bytes
//                               go in; the end of `file` releases its lock;
//     case FileStatus::missing: create it (create_with_edit, or where the
//                               file system cannot give a finished file
//                               its name exclusively, create_locked() and
//                               edit that); if another process took the
//                               name first, look again;
//     case FileStatus::look_again: the name changed meanwhile: resolve the
//                               path again;
//     case FileStatus::failed:  fail, nothing was changed.
//   }
//
// Refused are: anything but a regular file (looked at before it is opened,
// and never opened, known_file.h); a file this user may not open for
// writing (a read-only, immutable or append-only file, even where the
// folder would let it be replaced); another user's file in a sticky folder
// where fs.protected_regular forbids writing it (sticky_folder_rules.h).
// Readers take no lock. Programs that do not use flock() are not held off.

#include <array>
#include <chrono>
#include <cstddef>

#include <sys/stat.h>

#include "safe_file/find/destination_folder.h"
#include "safe_file/find/file_status.h"
#include "safe_file/find/sticky_folder_rules.h"
#include "system/unique_fd.h"

namespace vexlo::safe_file {

// How long a writer waits for others: for a lock, or on SMB for a reader
// to close the file it replaces.
inline constexpr std::chrono::seconds lock_wait_limit{30};

// The first bytes of a locked file, kept to read them again before it is
// changed (reads_as_when_locked()).
using FileHead = std::array<char, 512>;

// The file held for a write. It owns its descriptor: its end closes the
// file, which releases the lock.
struct LockedFile {
  system::UniqueFd fd;                             // open for reading and writing, exclusively locked
  struct stat info = {};                           // the file as it was once locked
  FileHead head{};                                 // its first bytes, as read once locked
  std::size_t head_size = 0;                       // how many there were
  std::chrono::steady_clock::time_point deadline;  // the end of every wait of this write
};

// Takes the folder's lock where the file system needs it (above), which the
// end of dest.folder_fd releases, and records it (dest.folder_locked):
// `done` (taken, or not needed) or `failed` (held past the deadline, or it
// cannot be taken).
FileStatus lock_folder_if_needed(Destination& dest, std::chrono::steady_clock::time_point deadline);

// Opens the regular file dest.name for writing and locks it: `done` (file.fd
// is open and locked, owned by `file`), `missing`, `look_again` (the name
// changed meanwhile: it became a symbolic link, or names another file) or
// `failed` (refused, see above, or locked past the deadline; nothing is
// open).
FileStatus open_locked(const Destination& dest, const StickyFolderRules& rules,
                       std::chrono::steady_clock::time_point deadline, LockedFile& file);

// Creates dest.name empty and exclusively, with the permission bits the
// umask or the folder's default ACL gives a new file, and locks it: `done`
// (file.fd is the new, empty file, open and locked), `look_again` (the name
// exists now, or another writer replaced the new file while we waited for
// it; nothing was created) or `failed` (it could not be created, or locked
// by the deadline; nothing is left). Another writer may see the empty file
// and lock it first; it is then waited for.
FileStatus create_locked(const Destination& dest, std::chrono::steady_clock::time_point deadline, LockedFile& file);

// True when dest.name still names the file described by `held`, not
// following a link there. Where the client may answer a name from its
// cache (NFS, the kernel's SMB client), the server is asked: on the SMB
// client by opening the name, which fails once the name names another
// file than the one this machine holds.
bool still_named(const Destination& dest, const struct stat& held);

// True when the file's first bytes still read as they did once it was
// locked. A cheap check against a file system that hands out wrong bytes
// (fusefat, after another process opens the file): a write must not put
// back bytes it did not read consistently. False means: look again.
bool reads_as_when_locked(const LockedFile& file);

}  // namespace vexlo::safe_file

#endif
