#ifndef VEXLO_SAFE_FILE_LOCK_HOLDERS_H
#define VEXLO_SAFE_FILE_LOCK_HOLDERS_H

// Who holds a flock(): anyone who may open a file may lock it, a folder
// too, so a writer that finds a lock taken asks who took it before waiting.
// The kernel lists every lock in /proc/locks, with the holder's process id
// and the locked file's inode; the holder's effective user is in
// /proc/<pid>/status.
//
// Where either cannot be read (no /proc, a holder in another process
// namespace, whose id shows as 0 or not at all, hidepid), the answer is the
// careful one: the holder may be anyone, a writer included.

#include <sys/types.h>
#include <initializer_list>

namespace vexlo::safe_file {

// False only when every flock() on the inode `inode` is known to be held by
// a process whose effective user is none of `writers`.
bool locked_by_one_of(ino_t inode, std::initializer_list<uid_t> writers);

}  // namespace vexlo::safe_file

#endif
