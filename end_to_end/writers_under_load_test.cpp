// Many runs of the built tool writing one file at once, on each kind of file
// system the suite mounts, in the company a shared file keeps: another
// user holding a lock on the folder (all round, or letting go in the
// middle), readers holding the file open, a writer killed mid-write. Each
// round starts 8 or 16 writers together, some writing a key of their own,
// the others one shared key, in both forms. Afterwards each writer's
// message must tell the truth about the file, no update reported written
// may be missing, the file must be exactly the round's template holding
// the values written (no damage), and no writer may fail where it only had
// to wait. FAT is loaded through the kernel's vfat: the FUSE server
// fusefat spins for ever under a few writers at once (whoever writes), and
// hands out wrong bytes (file_systems_test.cpp keeps it to four writers).
// Needs root; a kind this machine cannot mount is skipped with the reason.
// VEXLO_LOAD_ROUNDS sets the rounds per kind: the default, 150,
// shows a race that strikes one round in fifty in 95 % of runs.

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/mounted_file_system.h"
#include "testing/other_user.h"
#include "testing/random_seed.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int most_writers = 16;

// What else goes on during a round.
enum class Company {
  none,
  folder_lock_all_round,  // another user holds a shared lock on the folder
  folder_lock_let_go,     // ... and lets go after a moment
  readers,                // two readers open, read and hold the file, again and again
  killed_writer,          // one writer is killed at a random moment
};

constexpr Company companies[] = {Company::none, Company::folder_lock_all_round, Company::folder_lock_let_go,
                                 Company::readers, Company::killed_writer};

// The kind where every writer waits for the folder's lock (SMB; fusefat
// too, which is not loaded here): there a holder of it delays a write up to
// the 30 s limit.
bool writers_wait_for_folder_lock(const std::string& kind) { return kind == "smb" || kind == "cifs"; }

// The kinds whose servers (or, through the kernel's SMB client, the tool)
// rename in two steps, so that a reader may find no file for a moment.
bool readers_may_find_no_file(const std::string& kind) { return kind == "sshfs" || kind == "smb" || kind == "cifs"; }

// The keys of the destination, in the order they stand in it.
std::vector<std::string> destination_keys() {
  std::vector<std::string> keys = {"shared"};
  for (int writer = 0; writer < most_writers; ++writer) {
    keys.push_back("k" + std::to_string(writer));
  }
  return keys;
}

const std::string old_value = "D\\base\\old";

// The destination holding `values` (key -> value).
std::string destination_text(const std::map<std::string, std::string>& values) {
  std::string text = "; load\r\n[S]\r\nother=1\r\n";
  for (const std::string& key : destination_keys()) {
    text += key + "=" + values.at(key) + "\r\n";
  }
  return text + "[T]\r\nafter=2\r\n";
}

// True when `text` has the destination's shape: every line of it in
// place, whatever the values.
bool has_destination_shape(const std::string& text) {
  std::vector<std::string> prefixes = {"; load", "[S]", "other=1"};
  for (const std::string& key : destination_keys()) {
    prefixes.push_back(key + "=");
  }
  prefixes.insert(prefixes.end(), {"[T]", "after=2"});
  std::size_t at = 0;
  for (const std::string& prefix : prefixes) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos || text.compare(at, prefix.size(), prefix) != 0 || text.find('\0', at) < end) {
      return false;
    }
    at = end + 2;
  }
  return at == text.size();
}

// The value a run's message names, and whether the message says written;
// false when the output is no whole message of a write.
bool message_of(const ProgramRun& run, std::string& value, bool& written_said) {
  const std::string banner = expected_banner();
  if (run.out.compare(0, banner.size(), banner) != 0) {
    return false;
  }
  const std::string message = run.out.substr(banner.size());
  const std::size_t open = message.find('\'');
  const std::size_t close = message.rfind('\'');
  if (open == std::string::npos || close <= open) {
    return false;
  }
  value = message.substr(open + 1, close - open - 1);
  written_said = message == written(value);
  return written_said ? run.exit_status == 0 : message == not_written(value) && run.exit_status == 1;
}

// One writer of a round.
struct Writer {
  std::string key;        // "k<n>" or "shared"
  bool exchange = false;  // the five-argument form, with a count of 1
  std::string tail;       // the last part of its source's value
  bool killed = false;    // run under a timer that kills it
  ProgramRun run;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point ended;
};

// The tool's limit for waiting on other writers, after which a write fails.
constexpr auto wait_limit = 30s;

// The longest time without a finished write that still counts as a file
// kept busy: a few writes' time on the slowest machine the tests run on.
constexpr auto busy_gap = 10s;

// True when writer `n` failed only because it waited out the whole limit
// while the others kept the file busy, one write finishing at least every
// `busy_gap` from its start to its end: with many writers on a slow
// machine (an emulated one, over NFS) the queue before a write can outlast
// the limit, and failing then is the tool's promise, not a fault. A writer
// that fails sooner, or while the file lay idle, fails this.
bool waited_out_busy_file(const std::vector<Writer>& writers, std::size_t n) {
  const Writer& waiter = writers[n];
  if (waiter.ended - waiter.started < wait_limit) {
    return false;
  }
  std::vector<std::chrono::steady_clock::time_point> finished;
  for (const Writer& other : writers) {
    if (other.run.exit_status == 0) {
      finished.push_back(other.ended);
    }
  }
  std::sort(finished.begin(), finished.end());
  auto last = waiter.started;
  for (const auto when : finished) {
    if (when > waiter.ended) {
      break;
    }
    if (when - last > busy_gap) {
      return false;
    }
    last = std::max(last, when);
  }
  return waiter.ended - last <= busy_gap;
}

// What the readers of a round saw.
struct ReaderTally {
  std::atomic<int> reads{0};
  std::atomic<int> found_no_file{0};
  std::atomic<int> wrong_shape{0};
};

// Reads the file at `path` again and again until `stop`, holding it open a
// few milliseconds each time.
void read_until(const fs::path& path, const std::atomic<bool>& stop, ReaderTally& tally, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(0, 8);
  while (!stop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++tally.found_no_file;
    } else {
      std::string text;
      char block[4096];
      for (ssize_t got = 0; (got = ::read(fd, block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
      }
      ++tally.reads;
      if (!has_destination_shape(text)) {
        ++tally.wrong_shape;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random) / 2));
  }
}

class WritersUnderLoad : public ScratchFolder, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (const std::string reason = root_missing("mounting file systems"); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    work = folder / "work";
    fs::create_directory(work);
    const MountedFileSystem mounted = mount_file_system(GetParam(), work);
    if (mounted.cannot_mount) {
      GTEST_SKIP() << mounted.why_not;
    }
    ASSERT_FALSE(mounted.place.empty()) << mounted.why_not;
    dest = mounted.place / "load.ini";
  }

  void TearDown() override {
    if (!work.empty()) {
      EXPECT_EQ(unmount_file_system(work), "");
    }
    ScratchFolder::TearDown();
  }

  // Plans the writers of round `round`: `count` of them, a key of their own
  // or the shared one, in either form, in turns that change each round.
  std::vector<Writer> plan_round(int round, int count, bool kill_one, std::mt19937& random) const {
    std::vector<Writer> writers(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      Writer& writer = writers[static_cast<std::size_t>(n)];
      writer.key = (n + round) % 2 == 0 ? "k" + std::to_string(n) : "shared";
      writer.exchange = (n / 2 + round) % 2 == 0;
      writer.tail = "w" + std::to_string(n) + "-r" + std::to_string(round);
      write_bytes(source_of(n), "[S]\r\n" + writer.key + "=S\\" + writer.tail + "\r\n");
    }
    if (kill_one) {
      writers[std::uniform_int_distribution<std::size_t>(0, writers.size() - 1)(random)].killed = true;
    }
    return writers;
  }

  [[nodiscard]] std::string source_of(int writer) const { return file("src" + std::to_string(writer) + ".ini"); }

  // Runs every writer at once; a killed one ends by SIGKILL after a few
  // milliseconds unless it was done first.
  void run_writers(std::vector<Writer>& writers, std::mt19937& random) const {
    std::latch start(static_cast<std::ptrdiff_t>(writers.size()));
    std::vector<std::thread> threads;
    std::uniform_int_distribution<int> kill_after_ms(1, 40);
    for (std::size_t n = 0; n < writers.size(); ++n) {
      const std::string limit = writers[n].killed ? std::to_string(kill_after_ms(random) / 1000.0) : "120";
      std::vector<std::string> arguments = {
          "-s", "KILL", limit, tool_under_test(), source_of(static_cast<int>(n)), dest.string(), "S", writers[n].key};
      if (writers[n].exchange) {
        arguments.emplace_back("1");
      }
      threads.emplace_back([&start, &writers, n, arguments] {
        start.arrive_and_wait();
        writers[n].started = std::chrono::steady_clock::now();
        writers[n].run = run_program("timeout", arguments);
        writers[n].ended = std::chrono::steady_clock::now();
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  }

  fs::path work;
  fs::path dest;
};

TEST_P(WritersUnderLoad, NoUpdateIsLostNoFileDamagedNoMessageFalse) {
  const std::string kind = GetParam();
  const char* asked = std::getenv("VEXLO_LOAD_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : 150;
  const unsigned seed = chosen_seed();
  std::mt19937 random(seed);
  std::cout << kind << ": " << rounds << " rounds, seed " << seed << "\n";
  int writes = 0;
  int reads = 0;
  int found_no_file = 0;
  int waited_out_limit = 0;
  auto slowest_write = std::chrono::steady_clock::duration::zero();
  bool lock_held_all_round_once = false;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Company company = companies[static_cast<std::size_t>(round) % std::size(companies)];
    // Where writers wait for the folder's lock, a lock held all round fails
    // every write at the 30 s limit: once is enough to see that.
    if (company == Company::folder_lock_all_round && writers_wait_for_folder_lock(kind)) {
      company = lock_held_all_round_once ? Company::folder_lock_let_go : company;
      lock_held_all_round_once = true;
    }
    const int count = round % 2 == 0 ? 8 : 16;
    std::map<std::string, std::string> values;
    for (const std::string& key : destination_keys()) {
      values[key] = old_value;
    }
    write_bytes(dest, destination_text(values));
    std::vector<Writer> writers = plan_round(round, count, company == Company::killed_writer, random);

    // Another user's lock on the folder, opened by root: FUSE mounts let no
    // other user open anything.
    LockHolder holder;
    if (company == Company::folder_lock_all_round || company == Company::folder_lock_let_go) {
      const auto hold = company == Company::folder_lock_all_round
                            ? 0ms
                            : std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 300)(random));
      holder = hold_shared_lock(dest.parent_path().string(), hold, LockOpener::root);
      ASSERT_GT(holder.child, 0);
    }
    std::atomic<bool> stop_reading{false};
    ReaderTally tally;
    std::vector<std::thread> readers;
    if (company == Company::readers) {
      for (unsigned reader = 0; reader < 2; ++reader) {
        readers.emplace_back(read_until, dest, std::cref(stop_reading), std::ref(tally), seed + reader + 1);
      }
    }
    run_writers(writers, random);
    stop_reading = true;
    for (std::thread& reader : readers) {
      reader.join();
    }
    end_lock_holder(holder);

    // Each message against the file, and the values the file must hold.
    const bool all_must_fail = company == Company::folder_lock_all_round && writers_wait_for_folder_lock(kind);
    std::set<std::string> shared_written;
    std::map<std::string, std::set<std::string>> may_hold;  // a killed writer's key: old or new
    for (std::size_t n = 0; n < writers.size(); ++n) {
      const Writer& writer = writers[n];
      SCOPED_TRACE("writer " + std::to_string(n) + " of " + writer.key + (writer.exchange ? ", exchanging" : ""));
      std::string value;
      bool said_written = false;
      // What the run may write: the source's value, or the destination's
      // head before the source's last part.
      const std::set<std::string> meant = writer.exchange
                                              ? std::set<std::string>{"D\\base\\" + writer.tail, "S\\" + writer.tail}
                                              : std::set<std::string>{"S\\" + writer.tail};
      const bool whole = message_of(writer.run, value, said_written);
      if (writer.killed && !whole) {
        may_hold[writer.key] = meant;
        may_hold[writer.key].insert(old_value);
        continue;
      }
      ASSERT_TRUE(whole) << writer.run.out << writer.run.err;
      ++writes;
      slowest_write = std::max(slowest_write, writer.ended - writer.started);
      EXPECT_TRUE(meant.contains(value)) << value;
      if (all_must_fail) {
        EXPECT_FALSE(said_written) << "a writer went past the folder's lock that every writer here waits for";
      } else {
        const bool waited_out = !said_written && waited_out_busy_file(writers, n);
        waited_out_limit += waited_out ? 1 : 0;
        EXPECT_TRUE(said_written || waited_out) << "a writer failed where it only had to wait";
      }
      if (!said_written) {
        continue;
      }
      if (writer.key == "shared") {
        shared_written.insert(value);
      } else {
        values[writer.key] = value;
      }
    }
    const std::string now = read_bytes(dest);
    ASSERT_TRUE(has_destination_shape(now)) << "damaged:\n" << now;
    // The shared key holds one of the values reported written, or its old
    // one when none was; every other key exactly what its writer said.
    std::map<std::string, std::string> found = values;
    for (const std::string& key : destination_keys()) {
      const std::size_t at = now.find("\r\n" + key + "=") + key.size() + 3;
      found[key] = now.substr(at, now.find("\r\n", at) - at);
    }
    if (shared_written.empty() && !may_hold.contains("shared")) {
      EXPECT_EQ(found["shared"], old_value);
    } else if (!may_hold.contains("shared")) {
      EXPECT_TRUE(shared_written.contains(found["shared"])) << found["shared"];
    }
    values["shared"] = found["shared"];
    for (const auto& [key, allowed] : may_hold) {
      if (key != "shared") {
        EXPECT_TRUE(allowed.contains(found[key])) << key << "=" << found[key];
      }
      values[key] = found[key];
    }
    EXPECT_EQ(now, destination_text(values))
        << "an update reported written is missing, or one reported failed is there";

    // Readers: the old file or a new one, whole; a moment with no file only
    // where the server renames in two steps.
    reads += tally.reads;
    found_no_file += tally.found_no_file;
    EXPECT_EQ(tally.wrong_shape, 0) << "a reader saw a damaged or half-written file";
    if (!readers_may_find_no_file(kind)) {
      EXPECT_EQ(tally.found_no_file, 0) << "a reader found no file";
    }
    // A killed writer may leave its temporary file, never anyone else.
    const std::vector<std::string> left = temporary_files(dest.parent_path());
    if (company != Company::killed_writer) {
      EXPECT_EQ(left, std::vector<std::string>{});
    }
    for (const std::string& name : left) {
      fs::remove(dest.parent_path() / name);
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << kind << ": " << writes << " writes judged, " << reads << " reads (" << found_no_file
            << " found no file), " << took.count() << " ms; slowest write "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest_write).count() << " ms, "
            << waited_out_limit << " failed after waiting out the limit behind a busy file\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, WritersUnderLoad,
                         ::testing::Values("ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat", "exfat", "ntfs", "sshfs",
                                           "smb", "exfat-kernel", "ntfs3", "nfs3", "nfs4", "cifs"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return kind_test_name(info.param); });

}  // namespace
}  // namespace vexlo::testing
