#include "safe_file/hold/lock_wait.h"

#include <fcntl.h>
#include <sys/file.h>
#include <cerrno>
#include <ctime>

namespace vexlo::safe_file {

namespace {

// The longest pause: most holders finish in a few milliseconds, so the
// pauses start short, then grow, so that a long wait costs little.
constexpr std::chrono::milliseconds longest_pause{100};

// Sleeps for `pause`; a signal that does not end the process may end the
// sleep early, which only makes the next try come sooner.
void sleep_for(std::chrono::steady_clock::duration pause) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
  const timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
  ::nanosleep(&wait, nullptr);
}

}  // namespace

LockTry try_lock(int fd, LockScope scope) {
  if (scope == LockScope::past_the_end) {
    // One byte at 2^62: past any profile, and within what SMB servers
    // accept as a lock's range.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t{1} << 62;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      return LockTry::locked;
    }
  } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return LockTry::locked;
  }
  // A signal that interrupts the call (one that does not end the process)
  // counts as busy; so does EACCES, the kernel's SMB client's word for a
  // lock that another machine holds.
  return errno == EWOULDBLOCK || errno == EACCES || errno == EINTR ? LockTry::busy : LockTry::failed;
}

bool pause_before(LockPauses& pauses, std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) {
    return false;
  }
  sleep_for(pauses.next < deadline - now ? pauses.next : deadline - now);
  pauses.next = pauses.next * 2 < longest_pause ? pauses.next * 2 : std::chrono::steady_clock::duration(longest_pause);
  return true;
}

LockWait lock_before(int fd, std::chrono::steady_clock::time_point deadline, LockScope scope) {
  LockPauses pauses;
  for (;;) {
    switch (try_lock(fd, scope)) {
      case LockTry::locked:
        return LockWait::locked;
      case LockTry::failed:
        return LockWait::failed;
      case LockTry::busy:
        break;
    }
    if (!pause_before(pauses, deadline)) {
      return LockWait::timed_out;
    }
  }
}

}  // namespace vexlo::safe_file
