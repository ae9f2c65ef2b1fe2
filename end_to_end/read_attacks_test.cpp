// Sources, and destinations read in the five-argument form, that are not
// profile files or are too big for the machine: a FIFO no one writes to, a
// device that never ends, a /proc file, a line longer than memory allows.
// Each reads as "not found", at once, and nothing is written. And sparse
// files, whose holes read as NULs: however long, they cost neither memory
// nor the time to read them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The address-space limit the tool runs under here: far more than it needs,
// far less than the machine has, so that reading without end fails fast.
constexpr std::size_t address_space_limit = std::size_t{768} << 20U;

// Limits below the long lines and holes of the files here: a tool that held
// one of them would run out of address space.
constexpr std::size_t hole_test_limit = std::size_t{512} << 20U;
constexpr std::size_t small_limit = std::size_t{64} << 20U;

// A file holding `head`, then a hole (NULs taking no disk) up to `hole_end`,
// then `tail`. False when the file system cannot hold a file that size.
bool write_sparse(const std::string& path, std::string_view head, std::uint64_t hole_end, std::string_view tail) {
  write_bytes(path, head);
  if (::truncate(path.c_str(), static_cast<off_t>(hole_end)) != 0) {
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  return static_cast<bool>(out.flush());
}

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
  // space limited to `limit` bytes where the build allows it.
  static ProgramRun vexlo(const std::vector<std::string>& arguments, std::size_t limit = address_space_limit) {
    std::vector<std::string> limited = {"20", "prlimit", "--as=" + std::to_string(limit), "--", tool_under_test()};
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

// True once process `pid` sleeps opening a FIFO (its writer waits for a
// reader), looked for during at most five seconds.
bool waits_in_fifo_open(pid_t pid) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (const auto give_up = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < give_up;) {
    if (read_bytes(wchan) == "wait_for_partner") {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(ReadAttacks, AFifoIsLookedAtButNeverOpened) {
  // Opening a FIFO, even without blocking, lets its waiting writer go on: a
  // writer that still waits after the run shows the tool never opened it.
  const std::string fifo = file("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo.ini", file("link-to-fifo.ini").c_str()), 0);
  const std::vector<std::vector<std::string>> runs = {{file("link-to-fifo.ini"), dest, "S", "k"},
                                                      {source, file("link-to-fifo.ini"), "S", "k", "1"}};
  const std::vector<std::string> messages = {not_found_in_source, not_found_in_destination};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i][1]);
    const pid_t writer = start_program("sh", {"-c", "exec 3>\"$0\"", fifo});
    ASSERT_GT(writer, 0);
    if (!waits_in_fifo_open(writer)) {
      std::this_thread::sleep_for(200ms);  // no wait channel to see: give it time
    }
    const ProgramRun run = vexlo(runs[i]);
    EXPECT_EQ(run.out, expected_banner() + messages[i]);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(still_running(writer)) << "the FIFO was opened";
    // Let the writer go.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    wait_for_program(writer);
    ::close(reader);
  }
  EXPECT_EQ(read_bytes(dest), "[S]\nk=E:\\c\\d\n");
}

TEST_F(ReadAttacks, ALineLongerThanMemoryAllowsIsAFailureNotACrash) {
  if (const std::string reason = sanitized_tool("which cannot run under an address-space limit"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // One line of 96 MiB in a tool limited to 64 MiB of address space. Real
  // bytes, since a line is kept only up to its first NUL.
  const std::string huge = file("huge.ini");
  const std::string line = "k=" + std::string(small_limit + small_limit / 2, 'v');
  write_bytes(huge, "[S]\n" + line);

  ProgramRun run = vexlo({huge, dest, "S", "k"}, small_limit);
  EXPECT_EQ(run.out, expected_banner() + not_found_in_source);
  EXPECT_EQ(run.exit_status, 1);

  // As the destination of a write: the write fails, nothing is left behind.
  run = vexlo({source, huge, "S", "k"}, small_limit);
  EXPECT_EQ(run.out, expected_banner() + not_written("D:\\a\\b"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(huge), "[S]\n" + line);
  EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
}

TEST_F(ReadAttacks, AHoleAfterTheKeyIsAnEmptyValueNotAMemoryCost) {
  if (const std::string reason = sanitized_tool("which cannot run under an address-space limit"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // `k=` and then a 2 GiB hole, which reads as NULs: the value ends at the
  // first one. In 8-bit and UTF-16 files alike, in a tool limited to 512 MiB.
  const std::uint64_t hole = std::uint64_t{2} << 30U;
  for (const std::string& head : {"[S]\nk="s, "\xFF\xFE[\0S\0]\0\n\0k\0=\0"s}) {
    SCOPED_TRACE(head.size());
    const std::string sparse = file("sparse.ini");
    ASSERT_TRUE(write_sparse(sparse, head, head.size() + hole, ""));
    write_bytes(dest, "[S]\nk=E:\\c\\d\n");
    const ProgramRun run = vexlo({sparse, dest, "S", "k"}, hole_test_limit);
    EXPECT_EQ(run.out, expected_banner() + written(""));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_bytes(dest), "[S]\nk=\n");
  }
}

TEST_F(ReadAttacks, ATebibyteSparseSourceIsReadWithoutReadingItsHole) {
  // A few lines, a hole of 1 TiB, and the key at the very end. The hole is a
  // line inside the section in the first file, a line passed over on the
  // way to it in the second. Read through, it would take most of an hour
  // (the run is ended after 20 s).
  const std::uint64_t hole_end = std::uint64_t{1} << 40U;
  const std::vector<std::pair<std::string, std::string>> sources = {
      {"[S]\na=1\n", "\nb=2\nk=found\n"},
      {"[A]\na=1\n", "\n[S]\nb=2\nk=found\n"},
  };
  for (const auto& [head, tail] : sources) {
    SCOPED_TRACE(head);
    const std::string sparse = file("sparse.ini");
    if (!write_sparse(sparse, head, hole_end, tail)) {
      GTEST_SKIP() << "the scratch folder's file system holds no file of 1 TiB";
    }
    write_bytes(dest, "[S]\nk=E:\\c\\d\n");
    const ProgramRun run = vexlo({sparse, dest, "S", "k"}, hole_test_limit);
    EXPECT_EQ(run.out, expected_banner() + written("found"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_bytes(dest), "[S]\nk=found\n");
  }
}

TEST_F(ReadAttacks, AWriteDoesNotHoldAHoleInAnotherSection) {
  if (const std::string reason = sanitized_tool("which cannot run under an address-space limit"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // The section written comes after a hole of 128 MiB, a line that cannot
  // be its header, in a tool limited to 64 MiB. The copy of the unchanged
  // head is the file system's to make (ext4 writes the hole out as zeros).
  const std::uint64_t hole_end = 2 * small_limit;
  const std::string head = "[A]\na=1\n";
  ASSERT_TRUE(write_sparse(dest, head, hole_end, "\n[S]\nk=E:\\c\\d\n"));
  const ProgramRun run = vexlo({source, dest, "S", "k"}, small_limit);
  EXPECT_EQ(run.out, expected_banner() + written("D:\\a\\b"));
  EXPECT_EQ(run.exit_status, 0);
  const std::string written_bytes = read_bytes(dest);
  EXPECT_TRUE(written_bytes == head + std::string(hole_end - head.size(), '\0') + "\n[S]\nk=D:\\a\\b\n")
      << written_bytes.size() << " bytes";
  EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexlo::testing
