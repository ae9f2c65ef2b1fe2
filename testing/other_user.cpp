/*
 * Acts as other_user from tests that run as root, either by running whole programs through setpriv
 * or by forking a child that holds a shared flock(). hold_shared_lock() forks; the child drops to
 * other_user before or after opening the file, as LockOpener says, takes the lock and writes one
 * byte to a pipe. The parent waits up to ten seconds for that byte, so a holder it returns with a
 * child already has the lock; otherwise the child is killed. The child's exit statuses 2, 3 and 4
 * name the step that failed.
 */
#include "testing/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <csignal>
#include <ctime>

#include <gtest/gtest.h>

namespace vexlo::testing {

namespace {

// How long a test waits for the holder to report its lock.
constexpr int holder_report_ms = 10'000;

// Makes this process other_user, without supplementary groups.
bool become_other_user() {
  const gid_t group = other_user;
  // The order matters: supplementary groups and the group can be changed only while still root,
  // before setuid() gives that up.
  return ::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(other_user) == 0;
}

// The child's side of hold_shared_lock(): async-signal-safe calls only.
[[noreturn]] void hold_in_child(const char* path, std::chrono::milliseconds hold, LockOpener opener, int report_fd) {
  // Dropping before the open makes the open itself subject to other_user's permissions.
  if (opener == LockOpener::other_user && !become_other_user()) {
    ::_exit(2);
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  // With the root opener the file is opened as root, and only then does the process drop to
  // other_user, so the lock is taken as other_user on a descriptor root opened.
  if (fd < 0 || (opener == LockOpener::root && !become_other_user()) || ::flock(fd, LOCK_SH) != 0) {
    ::_exit(3);
  }
  const char held = 'L';
  if (::write(report_fd, &held, 1) != 1) {
    ::_exit(4);
  }
  // A zero hold waits in pause() until end_lock_holder() sends SIGKILL.
  if (hold.count() == 0) {
    for (;;) {
      ::pause();
    }
  }
  // The hold is split into seconds and nanoseconds: 1500 ms gives 1 s and 500,000,000 ns.
  const timespec wait{static_cast<time_t>(hold.count() / 1000), static_cast<long>(hold.count() % 1000) * 1'000'000};
  ::nanosleep(&wait, nullptr);
  ::_exit(0);
}

}  // namespace

ProgramRun run_as_other_user(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> full = {"--reuid=" + std::to_string(other_user), "--regid=" + std::to_string(other_user),
                                   "--clear-groups", program};
  full.insert(full.end(), arguments.begin(), arguments.end());
  return run_program("setpriv", full);
}

std::string tool_copy_for_other_user(const std::filesystem::path& folder) {
  const std::filesystem::path copy = folder / "vexlo-copy";
  std::error_code failed;
  std::filesystem::copy_file(tool_under_test(), copy, std::filesystem::copy_options::overwrite_existing, failed);
  if (!failed) {
    std::filesystem::permissions(copy, std::filesystem::perms(0755), failed);
  }
  if (failed) {
    ADD_FAILURE() << "could not copy the tool into " << folder << ": " << failed.message();
  }
  return copy.string();
}

LockHolder hold_shared_lock(const std::string& path, std::chrono::milliseconds hold, LockOpener opener) {
  LockHolder holder;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return holder;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    hold_in_child(path.c_str(), hold, opener, report[1]);
  }
  ::close(report[1]);
  pollfd ready{report[0], POLLIN, 0};
  char held = 0;
  // A failed fork leaves child at -1, so nothing is reported and end_lock_holder() only resets it.
  const bool reported = child > 0 && ::poll(&ready, 1, holder_report_ms) == 1 && ::read(report[0], &held, 1) == 1;
  ::close(report[0]);
  holder.child = child;
  if (!reported) {
    // A child that did not report is killed and reaped, so the returned holder's child is -1.
    end_lock_holder(holder);
  }
  return holder;
}

void end_lock_holder(LockHolder& holder) {
  if (holder.child > 0) {
    ::kill(holder.child, SIGKILL);
    wait_for_program(holder.child);
  }
  holder.child = -1;
}

}  // namespace vexlo::testing
