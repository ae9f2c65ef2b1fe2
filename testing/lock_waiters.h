#ifndef VEXLO_TESTING_LOCK_WAITERS_H
#define VEXLO_TESTING_LOCK_WAITERS_H

// Whether a writer is waiting for a file's lock: a test that starts a writer
// behind a held lock can then be sure the writer got as far as the wait,
// instead of sleeping and hoping. The writer tries the lock without blocking
// and sleeps between tries, so the sign is that it holds the file open and
// sleeps, with the file unchanged.

#include <sys/types.h>
#include <chrono>
#include <string>

namespace vexlo::testing {

// Waits until process `pid` holds the file at `path` open and is asleep, for
// at most `limit`; true when it was seen so.
bool wait_until_waiting_for_lock(pid_t pid, const std::string& path, std::chrono::milliseconds limit);

}  // namespace vexlo::testing

#endif
