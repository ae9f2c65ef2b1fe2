// Sources, and destinations read in the five-argument form, that are not
// profile files or are too big for the machine: a FIFO no one writes to, a
// device that never ends, a /proc file, a line longer than memory allows.
// Each reads as "not found", at once, and nothing is written.

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;

// The address-space limit the tool runs under here: far more than it needs,
// far less than the machine has, so that reading without end fails fast.
const std::string address_space_limit = std::to_string(std::size_t{768} << 20U);

class ReadAttacks : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    source = file("src.ini");
    write_bytes(source, "[S]\nk=D:\\a\\b\n");
    dest = file("dest.ini");
    write_bytes(dest, "[S]\nk=E:\\c\\d\n");
  }

  // Runs the tool with these arguments, ended after 20 s, with its address
  // space limited where the build allows it.
  static ProgramRun vexlo(const std::vector<std::string>& arguments) {
    std::vector<std::string> limited = {"20", "prlimit", "--as=" + address_space_limit, "--", tool_under_test()};
    // AddressSanitizer reserves terabytes of address space, so its builds
    // cannot run under an address-space limit.
    if (tool_is_sanitized()) {
      limited = {"20", tool_under_test()};
    }
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    return run_program("timeout", limited);
  }

  std::string source;
  std::string dest;
};

TEST_F(ReadAttacks, WhatIsNotARegularFileReadsAsNotFoundAtOnce) {
  ASSERT_EQ(::mkfifo(file("fifo.ini").c_str(), 0600), 0);
  // A /proc file says it holds 0 bytes, yet reading it gives text; this one
  // is a process's command line, and holds a key.
  const pid_t holder = start_program("sh", {"-c", "sleep 60; true", "\n[S]\nk=from\\proc\n"});
  ASSERT_GT(holder, 0);
  const std::string proc_file = "/proc/" + std::to_string(holder) + "/cmdline";
  for (const auto give_up = std::chrono::steady_clock::now() + 5s;
       read_bytes(proc_file).find("k=from") == std::string::npos && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(1ms);
  }

  for (const std::string& special : {file("fifo.ini"), std::string("/dev/zero"), proc_file}) {
    SCOPED_TRACE(special);
    ProgramRun run = vexlo({special, dest, "S", "k"});
    EXPECT_EQ(run.out, expected_banner() + not_found_in_source);
    EXPECT_EQ(run.exit_status, 1);
    run = vexlo({source, special, "S", "k", "1"});
    EXPECT_EQ(run.out, expected_banner() + not_found_in_destination);
    EXPECT_EQ(run.exit_status, 1);
  }
  ::kill(holder, SIGKILL);
  wait_for_program(holder);
  EXPECT_EQ(read_bytes(dest), "[S]\nk=E:\\c\\d\n");
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"dest.ini", "fifo.ini", "src.ini"}));
}

TEST_F(ReadAttacks, ALineLongerThanMemoryAllowsIsAFailureNotACrash) {
  if (const std::string reason = sanitized_tool("which cannot run under an address-space limit"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // One line of 1.5 GiB (NUL bytes, taking no disk), in a tool limited to
  // 768 MiB of address space.
  const std::string huge = file("huge.ini");
  write_bytes(huge, "[S]\nk=");
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{3} << 29U), 0);

  ProgramRun run = vexlo({huge, dest, "S", "k"});
  EXPECT_EQ(run.out, expected_banner() + not_found_in_source);
  EXPECT_EQ(run.exit_status, 1);

  // As the destination of a write: the write fails, nothing is left behind.
  run = vexlo({source, huge, "S", "k"});
  EXPECT_EQ(run.out, expected_banner() + not_written("D:\\a\\b"));
  EXPECT_EQ(run.exit_status, 1);
  struct stat info {};
  ASSERT_EQ(::stat(huge.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, std::int64_t{3} << 29U);
  EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexlo::testing
