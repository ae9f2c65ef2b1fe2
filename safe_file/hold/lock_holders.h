#ifndef VEXLO_SAFE_FILE_HOLD_LOCK_HOLDERS_H
#define VEXLO_SAFE_FILE_HOLD_LOCK_HOLDERS_H

// Who holds a flock(): anyone who may open a file may lock it, a folder
// too, so a writer that finds a lock taken asks who took it before waiting.
// The kernel lists every lock in /proc/locks, with the process id of its
// taker and the locked file's inode; that process's users are in
// /proc/<pid>/status.
//
// A holder counts as a writer only when it can be seen to be one: a holder
// that cannot be looked at (a process that has ended while a descriptor it
// passed on keeps the lock, one in another process namespace, whose id
// shows as 0, or hidden by hidepid) is someone else, or anyone could hold
// every write up. A lock with no holder listed at all was most often let
// go a moment ago; the caller decides (locked_file.h).

#include <sys/types.h>
#include <initializer_list>

namespace vexlo::safe_file {

enum class LockHolder {
  writer,        // a live process all of whose users are among the writers
  someone_else,  // only holders that are not, or cannot be seen to be
  none_listed,   // no holder listed: the lock was let go meanwhile, or
                 // /proc/locks cannot be read
};

// Who holds the flock()s on the file open on fd: `writers` are the users
// whose processes count as writers. `none_listed` also when fd cannot be
// looked at.
LockHolder holder_of_lock(int fd, std::initializer_list<uid_t> writers);

}  // namespace vexlo::safe_file

#endif
