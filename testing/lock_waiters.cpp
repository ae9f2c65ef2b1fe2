/*
 * Detects, through /proc, that a writer process is stuck waiting for a file's lock. The sign is
 * that one of its descriptors points at the file and its state is sleeping;
 * wait_until_waiting_for_lock() checks both every 200 µs until they hold together or the limit
 * passes.
 */
#include "testing/lock_waiters.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vexlo::testing {

namespace {

// True when one of the process's descriptors is open on `path`.
bool holds_open(pid_t pid, const std::filesystem::path& path) {
  std::error_code failed;
  // Each entry under /proc/PID/fd is a link to the file open on that descriptor; errors are
  // ignored, so a process that has gone reads as holding nothing.
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, failed)) {
    if (std::filesystem::read_symlink(entry.path(), failed) == path) {
      return true;
    }
  }
  return false;
}

// True when the process is asleep (state S in /proc/PID/stat).
bool asleep(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may itself hold spaces or ')', so the last ')' is used; the
  // state letter comes two bytes after it: "123 (vexlo) S 1 ..." gives 'S'.
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'S';
}

}  // namespace

bool wait_until_waiting_for_lock(pid_t pid, const std::string& path, std::chrono::milliseconds limit) {
  // Resolved so it compares equal to the resolved targets read from /proc/PID/fd.
  const std::filesystem::path file = std::filesystem::weakly_canonical(path);
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (holds_open(pid, file) && asleep(pid)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace vexlo::testing
