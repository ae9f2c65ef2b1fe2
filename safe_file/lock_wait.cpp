#include "safe_file/lock_wait.h"

#include <sys/file.h>
#include <cerrno>
#include <ctime>

namespace vexlo::safe_file {

namespace {

// The pauses between tries: short at first, since most holders finish in
// a few milliseconds, then growing, so that a long wait costs little.
constexpr std::chrono::milliseconds first_pause{1};
constexpr std::chrono::milliseconds longest_pause{100};

// What one try at the lock came to.
enum class Try { locked, busy, failed };

// Tries the lock once, without waiting; a signal that interrupts the call
// (one that does not end the process) counts as busy.
Try try_lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return Try::locked;
  }
  return errno == EWOULDBLOCK || errno == EINTR ? Try::busy : Try::failed;
}

// Sleeps for `pause`; a signal that does not end the process may end the
// sleep early, which only makes the next try come sooner.
void sleep_for(std::chrono::steady_clock::duration pause) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
  const timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
  ::nanosleep(&wait, nullptr);
}

}  // namespace

LockWait lock_before(int fd, std::chrono::steady_clock::time_point deadline) {
  std::chrono::steady_clock::duration pause = first_pause;
  for (;;) {
    switch (try_lock(fd)) {
      case Try::locked:
        return LockWait::locked;
      case Try::failed:
        return LockWait::failed;
      case Try::busy:
        break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return LockWait::timed_out;
    }
    sleep_for(pause < deadline - now ? pause : deadline - now);
    pause = pause * 2 < longest_pause ? pause * 2 : std::chrono::steady_clock::duration(longest_pause);
  }
}

}  // namespace vexlo::safe_file
