#ifndef VEXLO_SAFE_FILE_LOCK_WAIT_H
#define VEXLO_SAFE_FILE_LOCK_WAIT_H

// Waiting for an exclusive flock() without waiting forever: anyone who may
// open a file may lock it, so a reader holding a lock must not be able to
// stop every later writer.
//
// The wait blocks in flock() itself, so waiting writers queue in the kernel
// and wake as soon as the lock is free; a timer tick interrupts it now and
// then to look at the clock and at write_interrupted() (write_signals.h).
// SIGALRM and the process's real-time interval timer are borrowed for the
// wait and put back afterwards.

#include <chrono>

namespace vexlo::safe_file {

enum class LockWait {
  locked,       // fd holds the exclusive lock
  timed_out,    // another holder kept it past the deadline
  interrupted,  // a terminating signal came first
  failed,       // flock() itself failed (the file system may not lock)
};

// Takes the exclusive lock on fd, waiting until `deadline` at most.
LockWait lock_before(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace vexlo::safe_file

#endif
