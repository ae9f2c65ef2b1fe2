#ifndef VEXLO_SAFE_FILE_LOCK_WAIT_H
#define VEXLO_SAFE_FILE_LOCK_WAIT_H

// Waiting for an exclusive flock() without waiting forever: anyone who may
// open a file may lock it, so a reader holding a lock must not be able to
// stop every later writer.
//
// The lock is tried without blocking, with pauses between tries that grow
// from 1 ms to 100 ms (growing pauses, like git's lock_file_timeout()'s),
// until it is had or the deadline passes. No timer or signal handler is
// borrowed; a terminating signal ends the process during the wait
// (write_signals.h). flock keeps no order among waiters: whichever tries
// first once the lock is free has it.

#include <chrono>

namespace vexlo::safe_file {

enum class LockWait {
  locked,     // fd holds the exclusive lock
  timed_out,  // another holder kept it past the deadline
  failed,     // flock() itself failed (the file system may not lock)
};

// Takes the exclusive lock on fd, waiting until `deadline` at most.
LockWait lock_before(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace vexlo::safe_file

#endif
