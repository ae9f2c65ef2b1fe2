#ifndef VEXLO_SAFE_FILE_HOLD_LOCK_WAIT_H
#define VEXLO_SAFE_FILE_HOLD_LOCK_WAIT_H

// Waiting for an exclusive lock without waiting forever: anyone who may
// open a file may lock it, so a reader holding a lock must not be able to
// stop every later writer.
//
// The lock is tried without blocking, with pauses between tries that grow
// from 1 ms to 100 ms (growing pauses, like git's lock_file_timeout()'s),
// until it is had or the deadline passes. No timer or signal handler is
// borrowed; a terminating signal ends the process during the wait
// (write_signals.h). flock keeps no order among waiters: whichever tries
// first once the lock is free has it. lock_before() is the whole wait;
// try_lock() and pause_before() are its two steps, for a caller that must
// do more between tries.

#include <chrono>

namespace vexlo::safe_file {

enum class LockWait {
  locked,     // fd holds the exclusive lock
  timed_out,  // another holder kept it past the deadline
  failed,     // flock() itself failed (the file system may not lock)
};

// Which lock is taken.
enum class LockScope {
  whole_file,    // flock(), as flock(1) takes it; folders too
  past_the_end,  // an open-file-description lock of one byte far past any
                 // content (the fd must be open for writing): where a
                 // whole-file lock would stop other programs' reads
};

// What one try at the lock came to.
enum class LockTry { locked, busy, failed };

// The pauses of one wait, growing from one try to the next.
struct LockPauses {
  std::chrono::steady_clock::duration next = std::chrono::milliseconds{1};
};

// Takes the exclusive lock on fd, waiting until `deadline` at most.
LockWait lock_before(int fd, std::chrono::steady_clock::time_point deadline, LockScope scope = LockScope::whole_file);

// Tries the exclusive lock on fd once, without waiting.
LockTry try_lock(int fd, LockScope scope = LockScope::whole_file);

// Sleeps for the next pause, but not past the deadline; false, without
// sleeping, once the deadline has passed.
bool pause_before(LockPauses& pauses, std::chrono::steady_clock::time_point deadline);

}  // namespace vexlo::safe_file

#endif
