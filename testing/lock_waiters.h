#ifndef VEXLO_TESTING_LOCK_WAITERS_H
#define VEXLO_TESTING_LOCK_WAITERS_H

// Whether a process is waiting for a file lock, as the kernel's /proc/locks
// shows it: a test that starts a writer behind a held lock can then be sure
// the writer got as far as the wait, instead of sleeping and hoping.

#include <sys/types.h>
#include <chrono>

namespace vexlo::testing {

// Waits until process `pid` is blocked in flock() (a "->" line of
// /proc/locks names it), for at most `limit`; true when it was seen so.
bool wait_until_blocked_on_a_lock(pid_t pid, std::chrono::milliseconds limit);

}  // namespace vexlo::testing

#endif
