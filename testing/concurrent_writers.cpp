/*
 * Runs a load test in which several processes of the tool write into one destination at once, then
 * counts what survived. write_load_source() writes a single section [S] holding every writer's
 * keys; write_concurrently() starts one thread per writer, each running the tool once per round
 * with its own key and counting non-zero exit statuses; keys_kept() reads the destination back and
 * counts the keys whose value matches. All three name keys through key_of(), so they agree only
 * when called with the same writers and rounds, source first.
 */
#include "testing/concurrent_writers.h"

#include <thread>
#include <vector>

#include "profile/private_profile.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {

// The name of one writer's key in one round.
static std::string key_of(int writer, int round) { return "k" + std::to_string(writer) + "_" + std::to_string(round); }

void write_load_source(const std::string& path, int writers, int rounds) {
  std::string text = "[S]\n";
  for (int writer = 0; writer < writers; ++writer) {
    for (int round = 0; round < rounds; ++round) {
      const std::string key = key_of(writer, round);
      // Each line is the key, '=', then 'v' and the key again: writer 2, round 0 gives
      // "k2_0=vk2_0".
      text.append(key).append("=v").append(key).append("\n");
    }
  }
  write_bytes(path, text);
}

int write_concurrently(const std::string& source, const std::string& dest, int writers, int rounds) {
  std::vector<std::thread> threads;
  std::vector<int> failures(static_cast<std::size_t>(writers), 0);
  threads.reserve(static_cast<std::size_t>(writers));
  for (int writer = 0; writer < writers; ++writer) {
    // Each thread writes only its own slot of `failures`, so no lock is needed; the references it
    // captures stay valid because every thread is joined before the function returns.
    threads.emplace_back([&, writer] {
      for (int round = 0; round < rounds; ++round) {
        const ProgramRun run = run_program(tool_under_test(), {source, dest, "S", key_of(writer, round)});
        // Any non-zero exit status counts as one failed run, whatever its cause.
        failures[static_cast<std::size_t>(writer)] += run.exit_status == 0 ? 0 : 1;
      }
    });
  }
  int failed = 0;
  for (std::size_t writer = 0; writer < threads.size(); ++writer) {
    // Joined before its slot is read, so that writer's count is final.
    threads[writer].join();
    failed += failures[writer];
  }
  return failed;
}

int keys_kept(const std::string& dest, int writers, int rounds) {
  int kept = 0;
  for (int writer = 0; writer < writers; ++writer) {
    for (int round = 0; round < rounds; ++round) {
      const std::string key = key_of(writer, round);
      // An empty default means a missing key reads as "", which never equals a "v..." value.
      char value[64] = {};
      GetPrivateProfileStringA("S", key.c_str(), "", value, sizeof value, dest.c_str());
      kept += value == "v" + key ? 1 : 0;
    }
  }
  return kept;
}

}  // namespace vexlo::testing
