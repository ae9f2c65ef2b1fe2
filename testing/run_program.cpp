/*
 * Starts child programs with posix_spawnp and collects their results for tests. run_program sends
 * the child's standard output and error to two pipes and closes the parent's write ends. It then
 * reads both pipes until end-of-file, and only after that waits for the exit status.
 * start_program, wait_for_program and still_running cover children left running in the background,
 * and tool_under_test picks the program the tests run.
 */
#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "tool_under_test.h"

namespace vexlo::testing {

namespace {

// Reads both pipes until the child has closed them.
void drain(int out_fd, int err_fd, ProgramRun& run) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = 2;
  char block[65536];
  while (open_pipes > 0) {
    // Polls both pipes together, so a child that fills one pipe while the other stays unread
    // cannot stall. EINTR retries, and any other poll error stops reading and keeps what was
    // collected.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Setting an entry's fd to -1 both skips it here and makes poll ignore it.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, block, sizeof block);
      if (got > 0) {
        sinks[i]->append(block, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

// The argv array for program and its arguments, pointing into them.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
  ProgramRun run;
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child, so only its dup2 copies on 1 and 2
  // hold the write ends. If the pipes cannot be made, the run keeps exit_status -1.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads from /dev/null, so a child that reads input sees end-of-file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> argv = argv_of(program, arguments);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's write ends are already closed, which lets read see end-of-file once the child
  // closes its own. When the spawn failed, exit_status stays -1 and out and err stay empty.
  if (spawned == 0) {
    drain(out_pipe[0], err_pipe[0], run);
    const int status = wait_for_program(child);
    // A child ended by a signal has no exit code and reports -1, like a failed start.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  return run;
}

pid_t start_program(const std::string& program, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = argv_of(program, arguments);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

int wait_for_program(pid_t child) {
  int status = 0;
  // Retries when a signal interrupts the wait. Any other error returns -1 instead of a status.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

bool still_running(pid_t child) {
  siginfo_t info{};
  // WNOHANG returns at once, and WNOWAIT leaves an ended child still waitable. si_pid stays 0 when
  // no child has ended, which means it is still running. A failed call, such as for an unknown
  // pid, counts as not running.
  return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

std::string tool_under_test() {
  const char* chosen = std::getenv("VEXLO_COMMAND");
  // An empty $VEXLO_COMMAND counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : built_tool;
}

}  // namespace vexlo::testing
