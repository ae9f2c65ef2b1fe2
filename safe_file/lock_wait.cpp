#include "safe_file/lock_wait.h"

#include <sys/file.h>
#include <sys/time.h>
#include <cerrno>
#include <csignal>

#include "system/write_signals.h"

namespace vexlo::safe_file {

namespace {

// How often a blocked wait wakes up to look at the clock.
constexpr suseconds_t tick_microseconds = 100'000;

// Only interrupts the blocked flock().
extern "C" void wake_up(int /*number*/) {}

// What the wait borrowed, to be put back.
struct BorrowedTimer {
  struct sigaction action {};
  struct itimerval timer {};
  sigset_t mask{};
};

// Makes SIGALRM interrupt blocking calls, and sends it every tick. A tick
// that comes between a look at the clock and the next flock() is followed
// by another, so no wait can miss its deadline by more than a tick.
BorrowedTimer start_ticking() {
  BorrowedTimer saved;
  struct sigaction tick {};
  tick.sa_handler = wake_up;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: flock() must return EINTR
  ::sigaction(SIGALRM, &tick, &saved.action);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm_only, &saved.mask);
  struct itimerval every {};
  every.it_interval.tv_usec = tick_microseconds;
  every.it_value.tv_usec = tick_microseconds;
  ::setitimer(ITIMER_REAL, &every, &saved.timer);
  return saved;
}

// Puts back what start_ticking() borrowed.
void stop_ticking(const BorrowedTimer& saved) {
  ::setitimer(ITIMER_REAL, &saved.timer, nullptr);
  ::sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
  ::sigaction(SIGALRM, &saved.action, nullptr);
}

}  // namespace

LockWait lock_before(int fd, std::chrono::steady_clock::time_point deadline) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return LockWait::locked;
  }
  if (errno != EWOULDBLOCK) {
    return LockWait::failed;
  }
  const BorrowedTimer saved = start_ticking();
  LockWait result = LockWait::timed_out;
  while (std::chrono::steady_clock::now() < deadline) {
    if (system::write_interrupted()) {
      result = LockWait::interrupted;
      break;
    }
    if (::flock(fd, LOCK_EX) == 0) {
      result = LockWait::locked;
      break;
    }
    if (errno != EINTR) {
      result = LockWait::failed;
      break;
    }
  }
  stop_ticking(saved);
  return result;
}

}  // namespace vexlo::safe_file
