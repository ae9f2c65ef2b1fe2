#include "testing/lock_waiters.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vexlo::testing {

// True when a line of /proc/locks shows `pid` waiting: "N: -> FLOCK ... PID ...".
static bool blocked_now(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number;
    std::string arrow;
    std::string kind;
    std::string advisory;
    std::string mode;
    pid_t holder = 0;
    if (fields >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && holder == pid) {
      return true;
    }
  }
  return false;
}

bool wait_until_blocked_on_a_lock(pid_t pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (blocked_now(pid)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace vexlo::testing
