#include "system/write_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vexlo::system {

namespace {

// The name a signal removes. Changed only with the signals blocked, so the
// handler never sees it half-written.
constexpr std::size_t max_name_size = 255;
int recorded_folder = -1;
char recorded_name[max_name_size + 1] = {};
volatile std::sig_atomic_t name_recorded = 0;

// Removes the recorded name, then ends the process by the same signal: the
// disposition is already the default again (SA_RESETHAND), and the signal,
// blocked while this runs, acts as soon as it returns.
extern "C" void remove_and_end(int number) {
  const int error = errno;
  if (name_recorded != 0) {
    ::unlinkat(recorded_folder, recorded_name, 0);
  }
  ::raise(number);
  errno = error;
}

// The signals whose default action ends the process and that another
// process (or a timer) sends: caught and blocked during a write. Not those
// a fault raises (SIGSEGV, SIGBUS...), which cannot wait.
constexpr std::array<int, caught_signal_count> terminating = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                                              SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// The signals caught and blocked during a write, as a set.
sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : terminating) {
    sigaddset(&set, number);
  }
  return set;
}

// Makes `number` remove the recorded name and end the process, where it
// would end the process anyway: not when the process ignores it, nor when a
// handler of the program's own takes it (a timer's SIGALRM, a profiler's
// SIGPROF), which is left to do its work.
void catch_if_default(int number, struct sigaction& saved) {
  ::sigaction(number, nullptr, &saved);
  if ((saved.sa_flags & SA_SIGINFO) != 0 || saved.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction removing = {};
  removing.sa_handler = remove_and_end;
  removing.sa_mask = terminating_signals();
  removing.sa_flags = SA_RESETHAND;
  ::sigaction(number, &removing, nullptr);
}

}  // namespace

CaughtWriteSignals::CaughtWriteSignals() {
  for (std::size_t i = 0; i < terminating.size(); ++i) {
    catch_if_default(terminating[i], earlier[i]);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &file_size);
}

CaughtWriteSignals::~CaughtWriteSignals() {
  forget_on_signal();
  for (std::size_t i = 0; i < terminating.size(); ++i) {
    ::sigaction(terminating[i], &earlier[i], nullptr);
  }
  ::sigaction(SIGXFSZ, &file_size, nullptr);
}

BlockedSignals::BlockedSignals() {
  const sigset_t block = terminating_signals();
  ::sigprocmask(SIG_BLOCK, &block, &earlier);
}

BlockedSignals::~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &earlier, nullptr); }

void remove_on_signal(int folder_fd, const char* name) {
  const std::size_t size = std::strlen(name);
  const BlockedSignals blocked;
  name_recorded = 0;
  if (size > max_name_size) {
    return;
  }
  std::memcpy(recorded_name, name, size + 1);
  recorded_folder = folder_fd;
  name_recorded = 1;
}

void forget_on_signal() {
  const BlockedSignals blocked;
  name_recorded = 0;
}

}  // namespace vexlo::system
