// The built tool writing under faults: a full file system, a file-size limit,
// kills and signals in the middle of a write, a held lock, and many writers
// at once. After each, the destination is exactly the old file or exactly the
// new one, and a failure says so.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/concurrent_writers.h"
#include "testing/expected_output.h"
#include "testing/lock_waiters.h"
#include "testing/random_seed.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;

// A profile of about `size` bytes with [S] k=value in its middle.
std::string profile_of_size(std::size_t size, const std::string& value) {
  std::string half;
  for (int i = 0; half.size() < size / 2; ++i) {
    half += "[F" + std::to_string(i) + "]\r\nkey=" + std::string(200, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return half + "[S]\r\nk=" + value + "\r\n" + half;
}

// Polls until the tool has created its temporary file in folder.
bool wait_for_temporary_file(const std::filesystem::path& folder, pid_t child) {
  for (auto give_up = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < give_up;) {
    if (!temporary_files(folder).empty()) {
      return true;
    }
    if (!still_running(child)) {
      return false;  // it finished (or failed) before we looked
    }
    std::this_thread::sleep_for(100us);
  }
  return false;
}

// A lock the test holds (its descriptor) and the writer waiting behind it.
struct WriterBehindLock {
  int held = -1;
  pid_t child = -1;
};

class WriteFaults : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    source = file("src.ini");
    write_bytes(source, "[S]\r\nk=new\r\n");
  }

  // The arguments that copy S/k from the source to dest.
  [[nodiscard]] std::vector<std::string> copy_to(const std::string& dest) const { return {source, dest, "S", "k"}; }

  // Takes the lock on dest (holding "[S] k=old") and starts a writer that
  // must wait for it; returns once the kernel shows the writer waiting.
  [[nodiscard]] WriterBehindLock start_behind_lock(const std::string& dest) const {
    write_bytes(dest, "[S]\nk=old\n");
    WriterBehindLock started;
    started.held = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC);
    if (::flock(started.held, LOCK_EX) != 0) {
      return started;
    }
    started.child = start_program(tool_under_test(), copy_to(dest));
    EXPECT_TRUE(wait_until_waiting_for_lock(started.child, dest, 10'000ms)) << "the writer never waited for the lock";
    return started;
  }

  std::string source;
};

// Unmounts a file system mounted for a test, whatever the test's outcome.
struct MountedScratch {
  std::string path;
  ~MountedScratch() { ::umount2(path.c_str(), MNT_DETACH); }
};

TEST_F(WriteFaults, AFullFileSystemFailsTheWriteAndLeavesTheFile) {
  if (const std::string reason = root_missing("mounting a small file system"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::filesystem::path disk = folder / "disk";
  std::filesystem::create_directory(disk);
  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const MountedScratch unmount{disk.string()};
  // The old file fills most of the disk, so its copy cannot fit beside it.
  const std::string dest = (disk / "app.ini").string();
  const std::string old = profile_of_size(700'000, "old");
  write_bytes(dest, old);
  ASSERT_EQ(read_bytes(dest), old);

  const ProgramRun run = run_program(tool_under_test(), copy_to(dest));
  EXPECT_EQ(run.out, expected_banner() + not_written("new"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(dest), old);
  EXPECT_EQ(entries_of(disk), std::vector<std::string>{"app.ini"});
}

TEST_F(WriteFaults, AFileSizeLimitFailsTheWriteInsteadOfKillingTheTool) {
  const std::string dest = file("app.ini");
  const std::string old = profile_of_size(200'000, "old");
  write_bytes(dest, old);
  std::vector<std::string> arguments = {"--fsize=65536", "--", tool_under_test()};
  for (const std::string& argument : copy_to(dest)) {
    arguments.push_back(argument);
  }
  const ProgramRun run = run_program("prlimit", arguments);
  EXPECT_EQ(run.out, expected_banner() + not_written("new"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(dest), old);
  EXPECT_TRUE(temporary_files(folder).empty());
}

TEST_F(WriteFaults, ASigkillAtAnyMomentLeavesTheOldOrTheNewFile) {
  const std::string dest = file("app.ini");
  const std::string old = profile_of_size(20'000'000, "old");
  const std::string fresh = profile_of_size(20'000'000, "new");

  // One undisturbed run sets the span the kills are spread over.
  write_bytes(dest, old);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(tool_under_test(), copy_to(dest)).exit_status, 0);
  const auto span = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(read_bytes(dest), fresh);

  const unsigned seed = chosen_seed();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(0,
                                                  std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  constexpr int rounds = 40;
  int killed_mid_run = 0;
  int left_new = 0;
  int stray_files = 0;
  for (int round = 0; round < rounds; ++round) {
    write_bytes(dest, old);
    const pid_t child = start_program(tool_under_test(), copy_to(dest));
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    const int status = wait_for_program(child);
    killed_mid_run += WIFSIGNALED(status) ? 1 : 0;
    const std::string after = read_bytes(dest);
    ASSERT_TRUE(after == old || after == fresh) << "round " << round << ", VEXLO_SEED=" << seed;
    left_new += after == fresh ? 1 : 0;
    for (const std::string& name : temporary_files(folder)) {
      ++stray_files;
      std::filesystem::remove(folder / name);
    }
  }
  std::cout << "SIGKILL: " << killed_mid_run << " of " << rounds << " runs killed before they ended (seed " << seed
            << "); destination old or new after every one (" << left_new << " new); " << stray_files
            << " temporary files left by the kills\n";
  RecordProperty("killed_mid_run", killed_mid_run);
  // Kills that all landed after the run ended would prove nothing.
  EXPECT_GE(killed_mid_run, rounds / 4);
}

TEST_F(WriteFaults, TerminatingSignalsUndoTheWriteAndRemoveTheTemporaryFile) {
  const std::string dest = file("app.ini");
  const std::string old = profile_of_size(60'000'000, "old");
  const std::string fresh = profile_of_size(60'000'000, "new");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal_number));
    int undone = 0;
    for (int attempt = 0; attempt < 10 && undone == 0; ++attempt) {
      write_bytes(dest, old);
      const pid_t child = start_program(tool_under_test(), copy_to(dest));
      ASSERT_GT(child, 0);
      if (!wait_for_temporary_file(folder, child)) {
        wait_for_program(child);
        continue;
      }
      // Freeze it mid-copy, so the signal surely arrives during the write.
      ::kill(child, SIGSTOP);
      int status = 0;
      ::waitpid(child, &status, WUNTRACED);
      ::kill(child, signal_number);
      ::kill(child, SIGCONT);
      status = wait_for_program(child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
      const std::string after = read_bytes(dest);
      // The signal may still land after the rename: then the write stands.
      ASSERT_TRUE(after == old || after == fresh);
      undone += after == old ? 1 : 0;
      EXPECT_TRUE(temporary_files(folder).empty());
    }
    EXPECT_GT(undone, 0) << "no signal arrived in the middle of a write";
  }
}

TEST_F(WriteFaults, ATerminatingSignalWaitsForAnEditInPlaceToFinish) {
  // An append-only folder: its file is edited in place, the one write that
  // a signal in the middle would leave neither old nor new.
  const std::filesystem::path kept = folder / "append-only";
  std::filesystem::create_directory(kept);
  const std::string dest = (kept / "app.ini").string();
  const std::string longer_value = "a new value, longer than the old one, so that the tail moves";
  const std::string old = profile_of_size(20'000'000, "old");
  const std::string fresh = profile_of_size(20'000'000, longer_value);
  write_bytes(dest, old);
  if (run_program("chattr", {"+a", kept.string()}).exit_status != 0) {
    GTEST_SKIP() << "the scratch folder's file system has no append-only folders";
  }
  // Made removable again however the test ends, so that the scratch
  // folder can go.
  const struct AppendOnly {
    std::string path;
    ~AppendOnly() { run_program("chattr", {"-a", path}); }
  } append_only{kept.string()};
  const std::string long_source = file("long.ini");
  write_bytes(long_source, "[S]\r\nk=" + longer_value + "\r\n");
  const std::vector<std::string> arguments = {long_source, dest, "S", "k"};

  // One undisturbed run sets the span the signals are spread over.
  const auto started = std::chrono::steady_clock::now();
  const int undisturbed = run_program(tool_under_test(), arguments).exit_status;
  const auto span = std::chrono::steady_clock::now() - started;
  const std::string undisturbed_bytes = read_bytes(dest);

  const unsigned seed = chosen_seed();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(0,
                                                  std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  int signalled = 0;
  int left_new = 0;
  for (int round = 0; round < 30; ++round) {
    write_bytes(dest, old);
    const pid_t child = start_program(tool_under_test(), arguments);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGTERM);
    const int status = wait_for_program(child);
    signalled += WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 1 : 0;
    const std::string after = read_bytes(dest);
    ASSERT_TRUE(after == old || after == fresh) << "round " << round << ", VEXLO_SEED=" << seed;
    left_new += after == fresh ? 1 : 0;
  }
  const std::vector<std::string> left = entries_of(kept);

  ASSERT_EQ(undisturbed, 0);
  EXPECT_EQ(undisturbed_bytes, fresh);
  std::cout << "SIGTERM during edits in place: " << signalled << " of 30 runs ended by it (seed " << seed << "), "
            << left_new << " left the new file, none a mix\n";
  EXPECT_GE(signalled, 30 / 4);
  EXPECT_EQ(left, std::vector<std::string>{"app.ini"});
}

TEST_F(WriteFaults, AWriterWaitsForTheLockThenWrites) {
  const std::string dest = file("app.ini");
  const WriterBehindLock writer = start_behind_lock(dest);
  ASSERT_GT(writer.child, 0);
  const pid_t child = writer.child;
  EXPECT_TRUE(still_running(child));
  EXPECT_EQ(read_bytes(dest), "[S]\nk=old\n");
  ::close(writer.held);
  const int status = wait_for_program(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_bytes(dest), "[S]\nk=new\n");
}

TEST_F(WriteFaults, AWriterThatWaitedEditsTheFileThatReplacedTheLockedOne) {
  const std::string dest = file("app.ini");
  const WriterBehindLock writer = start_behind_lock(dest);
  ASSERT_GT(writer.child, 0);
  const pid_t child = writer.child;
  // What another writer holding the lock would do: rename a new file over it.
  write_bytes(file("replacement"), "[S]\nk=old\nother=kept\n");
  ASSERT_EQ(::rename(file("replacement").c_str(), dest.c_str()), 0);
  ::close(writer.held);
  const int status = wait_for_program(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_bytes(dest), "[S]\nk=new\nother=kept\n");
}

TEST_F(WriteFaults, ASignalEndsTheWaitForTheLock) {
  const std::string dest = file("app.ini");
  const WriterBehindLock writer = start_behind_lock(dest);
  ASSERT_GT(writer.child, 0);
  const pid_t child = writer.child;
  ASSERT_TRUE(still_running(child));
  ::kill(child, SIGTERM);
  const int status = wait_for_program(child);
  ::close(writer.held);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(read_bytes(dest), "[S]\nk=old\n");
  EXPECT_TRUE(temporary_files(folder).empty());
}

TEST_F(WriteFaults, EightWritersAtOnceLoseNoKey) {
  constexpr int writers = 8;
  constexpr int rounds = 25;
  write_load_source(source, writers, rounds);
  const std::string dest = file("shared.ini");
  write_bytes(dest, "; shared by eight writers\n[S]\n");
  EXPECT_EQ(write_concurrently(source, dest, writers, rounds), 0);
  const int kept = keys_kept(dest, writers, rounds);
  std::cout << "load: " << kept << " of " << writers * rounds << " keys kept, " << writers << " writers\n";
  EXPECT_EQ(kept, writers * rounds);
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"shared.ini", "src.ini"}));
}

TEST_F(WriteFaults, WritersCreatingOneFileAtOnceKeepEveryKey) {
  constexpr int writers = 8;
  write_load_source(source, writers, 1);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string dest = file("created" + std::to_string(round) + ".ini");
    EXPECT_EQ(write_concurrently(source, dest, writers, 1), 0);
    EXPECT_EQ(keys_kept(dest, writers, 1), writers);
  }
  EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexlo::testing
