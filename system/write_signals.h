#ifndef VEXLO_SYSTEM_WRITE_SIGNALS_H
#define VEXLO_SYSTEM_WRITE_SIGNALS_H

// What the signals that end a process do in the middle of a write: they
// still end it, at once, but never leave a temporary file behind, and never
// cut short an edit of the destination itself.
//
// Calling sequence:
//
//   const CaughtWriteSignals caught;          // for the length of the write
//   ...
//   { const BlockedSignals blocked;           // a name made and recorded as one step
//     fd = openat(folder, name, O_CREAT | O_EXCL ...);
//     remove_on_signal(folder, name); }
//   ... fill it, rename it ...
//   forget_on_signal();                       // the name is renamed or removed
//   ...
//   { const BlockedSignals blocked;           // an edit that must finish
//     ... edit the destination in place, or undo that ... }
//
// While `caught` lives, the terminating signals (below; those the process
// leaves to their default action, not those it ignores or handles itself)
// remove the recorded name, if any, and end the
// process by the same signal, as its sender meant; nothing the write has
// done is then reported, and the destination is its old file, or its new one
// when the signal came after the rename. Inside a BlockedSignals they wait
// until its end. SIGXFSZ is ignored, so that a file-size limit makes a write
// fail with EFBIG instead of killing the process. SIGKILL cannot be caught: a
// write killed by it may leave a temporary file, but the destination is never
// damaged (see replace_file.h).

#include <array>
#include <csignal>
#include <cstddef>

namespace vexlo::system {

// How many signals a write catches: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF and SIGXCPU, whose default
// action ends the process and which come from another process or a timer.
inline constexpr std::size_t caught_signal_count = 10;

// Catches the terminating signals for the length of a write; its end puts
// the earlier dispositions back. One at a time.
struct CaughtWriteSignals {
  std::array<struct sigaction, caught_signal_count> earlier{};  // as the terminating signals are listed
  struct sigaction file_size = {};

  CaughtWriteSignals();
  CaughtWriteSignals(const CaughtWriteSignals&) = delete;
  CaughtWriteSignals& operator=(const CaughtWriteSignals&) = delete;
  ~CaughtWriteSignals();
};

// Holds the terminating signals back for its length; a signal that came
// meanwhile acts at its end. Nests.
struct BlockedSignals {
  sigset_t earlier{};

  BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  ~BlockedSignals();
};

// Records the one name a terminating signal removes: `name` in the folder
// open on folder_fd (not owned; it must stay open until forget_on_signal()).
// Names longer than 255 bytes are not recorded.
void remove_on_signal(int folder_fd, const char* name);

// Forgets the recorded name: it is renamed, or removed.
void forget_on_signal();

}  // namespace vexlo::system

#endif
