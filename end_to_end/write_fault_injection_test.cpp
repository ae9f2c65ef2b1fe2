// Every system call of the write path failed in turn, with strace's fault
// injection, for each kind of write: afterwards the destination holds exactly
// its old bytes and the tool said it could not write, or exactly the new
// bytes and it said it wrote them, and nothing is left behind. The calls to
// fail are taken from a trace of an undisturbed run of the same write, so
// the test follows the code.

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/other_user.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"
#include "testing/utf16_file.h"
#include "tool_under_test.h"

namespace vexlo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Calls of one name beyond this many are sampled, with a fixed seed.
constexpr std::size_t max_faults_per_call = 6;

// Calls not failed: the process's start and end, and those whose injected
// failure no real kernel gives and the C library does not survive (brk
// fails by returning the old break, futex never with an I/O error).
const std::set<std::string> not_failed = {
    "execve",    "exit_group", "rt_sigreturn", "arch_prctl", "set_tid_address", "set_robust_list", "rseq",
    "prlimit64", "access",     "brk",          "futex",      "munmap",          "mprotect"};

// Calls that get memory, failed as an exhausted machine would.
const std::set<std::string> memory_calls = {"mmap"};

// Calls that move file data, failed also as a full disk would.
const std::set<std::string> data_calls = {"write", "pwrite64", "copy_file_range", "fallocate", "ftruncate"};

// Calls that wait or read, failed also as a signal would.
const std::set<std::string> interruptible_calls = {"read", "pread64", "flock", "fsync"};

// One kind of write, set up afresh before every run.
struct WriteKind {
  std::string name{};
  std::string old_bytes{};  // the destination before; "" with old_missing
  bool old_missing = false;
  std::string value = "new";
  bool as_other_user = false;         // in a folder the user may not add names to
  bool through_link = false;          // the destination is a link to the file
  std::vector<std::string> always{};  // strace options kept in every run
  std::string source_value{};         // the source's k; "" for `value`
  std::vector<std::string> count{};   // the fifth argument, if any
};

// A profile whose [S] k is followed by a tail of several copy blocks.
std::string profile_with_tail(const std::string& value) {
  std::string text = "[S]\r\nk=" + value + "\r\n";
  for (int i = 0; text.size() < 600'000; ++i) {
    text += "[T" + std::to_string(i) + "]\r\nx=" + std::string(120, 'x') + "\r\n";
  }
  return text;
}

// The calls of a trace, in order, by name.
std::vector<std::string> calls_of(const std::string& trace) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t paren = line.find('(');
    if (paren != std::string::npos && paren > 0 && std::islower(static_cast<unsigned char>(line[0])) != 0) {
      calls.push_back(line.substr(0, paren));
    }
  }
  return calls;
}

// The index of the first call that opens `path` (by its last part, since
// paths are looked up one part at a time): the run's work starts there.
std::size_t first_open_of(const std::string& trace, const std::string& path) {
  const std::string name = "\"" + std::filesystem::path(path).filename().string() + "\"";
  std::istringstream lines(trace);
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0 || std::islower(static_cast<unsigned char>(line[0])) == 0) {
      continue;
    }
    if (line.starts_with("openat(") && line.find(name) != std::string::npos) {
      return index;
    }
    ++index;
  }
  return index;
}

// One fault: the when-th call of `call` fails with `error`.
struct Fault {
  std::string call;
  std::size_t when = 0;  // counted from 1, as strace counts
  std::string error;
};

// The faults to inject, from the calls made after `start`.
std::vector<Fault> faults_after(const std::vector<std::string>& calls, std::size_t start) {
  std::map<std::string, std::vector<std::size_t>> occurrences;  // call -> its whens after start
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::size_t when = ++seen[calls[i]];
    if (i >= start && !not_failed.contains(calls[i])) {
      occurrences[calls[i]].push_back(when);
    }
  }
  std::mt19937 random(20261211);
  std::vector<Fault> faults;
  for (auto& [call, whens] : occurrences) {
    if (whens.size() > max_faults_per_call) {
      // The first and last always, the rest drawn.
      std::vector<std::size_t> middle(whens.begin() + 1, whens.end() - 1);
      std::shuffle(middle.begin(), middle.end(), random);
      middle.resize(max_faults_per_call - 2);
      middle.push_back(whens.front());
      middle.push_back(whens.back());
      whens = middle;
    }
    for (const std::size_t when : whens) {
      faults.push_back({call, when, memory_calls.contains(call) ? "ENOMEM" : "EIO"});
      if (data_calls.contains(call)) {
        faults.push_back({call, when, "ENOSPC"});
      }
      if (interruptible_calls.contains(call)) {
        faults.push_back({call, when, "EINTR"});
      }
    }
  }
  return faults;
}

class WriteFaultInjection : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (const std::string reason = root_missing("injecting faults into runs of the tool, some as another user");
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    if (const std::string reason = strace_missing(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    // AddressSanitizer's own system calls (shadow memory, the symbolizer)
    // end the process when they fail, so the faults would test its runtime.
    if (const std::string reason = sanitized_tool("whose runtime does not survive injected faults"); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    source = file("src.ini");
    write_bytes(source, "[S]\nk=new\nlong=" + std::string(300, 'L') + "\n");
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    place = folder / "place";
    tool_for_root = tool_under_test();
    tool_for_other_user = tool_copy_for_other_user(folder);
    allocator = file("failing_allocator.so");
    std::filesystem::copy_file(failing_allocator, allocator);
    ASSERT_EQ(::chmod(allocator.c_str(), 0755), 0);
  }

  // Sets up the destination of `kind` afresh; returns the path to write to.
  std::string prepare(const WriteKind& kind) {
    write_bytes(source, "[S]\nk=" + (kind.source_value.empty() ? kind.value : kind.source_value) +
                            "\nlong=" + std::string(300, 'L') + "\n");
    std::error_code ignored;
    fs::remove_all(place, ignored);
    EXPECT_EQ(::mkdir(place.c_str(), 0755), 0);
    const fs::path real = place / "app.ini";
    if (!kind.old_missing) {
      write_bytes(real, kind.old_bytes);
    }
    if (kind.as_other_user) {
      // The user may write the file but not add names to the folder.
      EXPECT_EQ(::chown(real.c_str(), other_user, other_user), 0);
      EXPECT_EQ(::chmod(real.c_str(), 0644), 0);
    }
    if (kind.through_link) {
      EXPECT_EQ(::symlink("app.ini", (place / "link.ini").c_str()), 0);
      return (place / "link.ini").string();
    }
    return real.string();
  }

  // Runs the tool on dest under strace with these extra options.
  [[nodiscard]] ProgramRun run(const WriteKind& kind, const std::string& dest, std::vector<std::string> options) const {
    std::vector<std::string> arguments = {"-qq"};
    if (kind.as_other_user) {
      arguments.insert(arguments.end(), {"-u", "nobody"});
    }
    arguments.insert(arguments.end(), kind.always.begin(), kind.always.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    const std::string& tool = kind.as_other_user ? tool_for_other_user : tool_for_root;
    arguments.insert(arguments.end(), {"--", tool, source, dest, "S", "k"});
    arguments.insert(arguments.end(), kind.count.begin(), kind.count.end());
    return run_program("strace", arguments);
  }

  // What is wrong with the state a run left, or "" when it holds.
  [[nodiscard]] std::string judge(const WriteKind& kind, const ProgramRun& run, const std::string& new_bytes,
                                  bool output_faulted) const {
    const fs::path real = place / "app.ini";
    const bool exists = fs::exists(real);
    const std::string now = exists ? read_bytes(real) : "";
    std::string wrong;
    if (run.exit_status == 0) {
      if (!exists || now != new_bytes) {
        wrong += "success reported, but the file is not the new one; ";
      }
      if (!output_faulted && run.out != expected_banner() + written(kind.value)) {
        wrong += "success without its message: " + run.out + "; ";
      }
    } else if (run.exit_status == 1) {
      if (kind.old_missing ? exists : (!exists || now != kind.old_bytes)) {
        wrong += "failure reported, but the file is not the old one; ";
      }
      // A fault while the source (or, with five arguments, the destination)
      // is read makes it unreadable instead.
      if (!output_faulted && run.out != expected_banner() + not_written(kind.value) &&
          run.out != expected_banner() + not_found_in_source &&
          !(!kind.count.empty() && run.out == expected_banner() + not_found_in_destination)) {
        wrong += "failure without its message: " + run.out + "; ";
      }
    } else {
      wrong += "exit status " + std::to_string(run.exit_status) + "; ";
    }
    if (kind.through_link && !fs::is_symlink(place / "link.ini")) {
      wrong += "the link was replaced; ";
    }
    const std::vector<std::string> left = temporary_files(place);
    if (!left.empty()) {
      wrong += "left " + left.front() + "; ";
    }
    return wrong;
  }

  // Fails every call of kind's write in turn; returns how many faults ran.
  int inject_every_fault(const WriteKind& kind) {
    const std::string trace_path = file("trace.txt");
    std::string dest = prepare(kind);
    const ProgramRun reference = run(kind, dest, {"-o", trace_path});
    EXPECT_EQ(reference.exit_status, 0) << kind.name << ": " << reference.out;
    const std::string new_bytes = read_bytes(place / "app.ini");
    const std::string trace = read_bytes(trace_path);
    const std::vector<Fault> faults = faults_after(calls_of(trace), first_open_of(trace, source));
    EXPECT_GT(faults.size(), 10U) << kind.name << ": the trace holds too few calls\n" << trace;

    // The run's one write to standard output comes last; its failure only
    // loses the message.
    const std::vector<std::string> calls = calls_of(trace);
    const auto writes = static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "write"));
    int ran = 0;
    for (const Fault& fault : faults) {
      dest = prepare(kind);
      const std::string injection = fault.call + ":error=" + fault.error + ":when=" + std::to_string(fault.when);
      const ProgramRun faulted = run(kind, dest, {"-o", "/dev/null", "-e", "inject=" + injection});
      const bool output_faulted = fault.call == "write" && fault.when == writes;
      const std::string wrong = judge(kind, faulted, new_bytes, output_faulted);
      EXPECT_EQ(wrong, "") << kind.name << ", " << injection;
      ++ran;
    }
    return ran;
  }

  // Fails every allocation of kind's write in turn, from a count of an
  // undisturbed run's; returns how many faults ran.
  int fail_every_allocation(const WriteKind& kind) {
    const std::string count_path = file("allocations.txt");
    std::string dest = prepare(kind);
    const ProgramRun reference =
        run(kind, dest,
            {"-o", "/dev/null", "-E", "LD_PRELOAD=" + allocator, "-E", "VEXLO_COUNT_ALLOCATIONS=" + count_path});
    EXPECT_EQ(reference.exit_status, 0) << kind.name << ": " << reference.out;
    const std::string new_bytes = read_bytes(place / "app.ini");
    const int allocations = std::atoi(read_bytes(count_path).c_str());
    EXPECT_GT(allocations, 0) << kind.name << ": no allocation was counted";
    int ran = 0;
    for (int failing = 1; failing <= allocations; ++failing) {
      dest = prepare(kind);
      const ProgramRun faulted = run(kind, dest,
                                     {"-o", "/dev/null", "-E", "LD_PRELOAD=" + allocator, "-E",
                                      "VEXLO_FAIL_ALLOCATION=" + std::to_string(failing)});
      EXPECT_EQ(judge(kind, faulted, new_bytes, false), "")
          << kind.name << ", allocation " << failing << ": " << faulted.err;
      ++ran;
    }
    return ran;
  }

  std::string source;
  fs::path place;
  std::string allocator;  // a copy of the failing allocator that every user can load
  std::string tool_for_root;
  std::string tool_for_other_user;  // a copy that user can reach
};

TEST_F(WriteFaultInjection, EveryFailingCallLeavesTheOldFileOrTheNewOne) {
  const std::string old_profile = profile_with_tail("old");
  const std::vector<WriteKind> kinds = {
      {.name = "replace", .old_bytes = old_profile},
      {.name = "create", .old_missing = true},
      {.name = "utf16 edit", .old_bytes = utf16_le_file("[S]\r\nk=old\r\nother=kept\r\n")},
      {.name = "no-op", .old_bytes = "[S]\nk=new\n"},
      {.name = "through a link", .old_bytes = "; linked\n[S]\nk=old\n", .through_link = true},
      {.name = "in place, growing", .old_bytes = profile_with_tail("o"), .as_other_user = true},
      {.name = "in place, shrinking", .old_bytes = profile_with_tail("old and long"), .as_other_user = true},
      // A file system without no-replace renames (renameat2 refused), and one
      // without hard links too.
      {.name = "create by link", .old_missing = true, .always = {"-e", "inject=renameat2:error=EINVAL"}},
      {.name = "create in place",
       .old_missing = true,
       .always = {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EPERM"}},
  };
  int faults = 0;
  for (const WriteKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const int ran = inject_every_fault(kind);
    std::cout << "faults: " << kind.name << ": " << ran << " injected\n";
    faults += ran;
  }
  std::cout << "faults: " << faults << " injected in all\n";
  RecordProperty("faults_injected", faults);
}

// The same judgement when memory runs out: every allocation of each kind of
// write fails in turn. The values are long, so that allocations come after
// the destination was created or replaced.
TEST_F(WriteFaultInjection, EveryFailingAllocationLeavesTheOldFileOrTheNewOne) {
  const std::string long_value(100'000, 'v');
  const std::string settings = "; settings\r\n[Paths]\r\nDataDir=D:\\Old\\Data\r\nOther=1\r\n[Tail]\r\nk=v\r\n";
  const std::vector<std::string> no_new_names = {"-e", "inject=renameat2:error=EINVAL", "-e",
                                                 "inject=linkat:error=EPERM"};
  const std::vector<WriteKind> kinds = {
      {.name = "replace", .old_bytes = "[S]\r\nk=old\r\n" + settings, .value = long_value},
      {.name = "create", .old_missing = true, .value = long_value},
      {.name = "create without an exclusive rename", .old_missing = true, .value = long_value, .always = no_new_names},
      // A rename refused as busy (a bind-mounted file; SMB is checked on a
      // real share by the file-system test): edited in place.
      {.name = "rename busy",
       .old_bytes = settings,
       .value = long_value,
       .always = {"-e", "inject=rename,renameat,renameat2:error=EBUSY"}},
      // A folder that forbids replacing the file: edited in place.
      {.name = "rename refused",
       .old_bytes = settings,
       .value = long_value,
       .always = {"-e", "inject=rename,renameat,renameat2:error=EPERM"}},
      {.name = "in place", .old_bytes = settings + "[S]\r\nk=o\r\n", .value = long_value, .as_other_user = true},
      {.name = "utf16", .old_bytes = utf16_le_file("[S]\r\nk=old\r\nother=kept\r\n"), .value = long_value},
      {.name = "five arguments",
       .old_bytes = "[S]\nk=D:\\Pool\\New\\Cfg\n" + settings,
       .value = "D:\\Pool\\New\\" + long_value,
       .source_value = "C:\\Ref\\" + long_value,
       .count = {"1"}},
  };
  int faults = 0;
  for (const WriteKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const int ran = fail_every_allocation(kind);
    std::cout << "allocation faults: " << kind.name << ": " << ran << " injected\n";
    faults += ran;
  }
  std::cout << "allocation faults: " << faults << " injected in all\n";
}

}  // namespace
}  // namespace vexlo::testing
