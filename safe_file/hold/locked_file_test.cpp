// The lock protocol's own checks, on a local file: a waiter that wakes
// holding a file no longer at the name looks again, and a locked file whose
// first bytes no longer read as they did is noticed before it is written.

#include "safe_file/hold/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "safe_file/find/destination_folder.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;
using safe_file::FileStatus;

class LockedFileTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    path = file("app.ini");
    write_bytes(path, "[S]\nk=old\n");
    ASSERT_TRUE(safe_file::resolve_destination(path, rules, dest));
  }

  // Opens and locks the file, waiting 10 s at most.
  FileStatus open_and_lock(safe_file::LockedFile& locked) const {
    return safe_file::open_locked(dest, rules, std::chrono::steady_clock::now() + 10s, locked);
  }

  std::string path;
  safe_file::StickyFolderRules rules = safe_file::read_sticky_folder_rules();
  safe_file::Destination dest;
};

TEST_F(LockedFileTest, AWaiterThatWakesHoldingAFileRenamedOverLooksAgain) {
  // Another writer holds the lock, then renames a new file over the name
  // and lets go.
  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  safe_file::LockedFile waiter;
  auto waited = std::async(std::launch::async, [&] { return open_and_lock(waiter); });
  std::this_thread::sleep_for(100ms);  // most likely waiting by now; the outcome is the same if not yet open
  write_bytes(file("new.ini"), "[S]\nk=new\n");
  ASSERT_EQ(std::rename(file("new.ini").c_str(), path.c_str()), 0);
  ::close(other);
  const FileStatus status = waited.get();
  // Opened before the rename: it wakes holding the old file and must look
  // again. Opened after: it holds the new one.
  if (status == FileStatus::done) {
    EXPECT_TRUE(safe_file::still_named(dest, waiter.info));
  } else {
    EXPECT_EQ(status, FileStatus::look_again);
    safe_file::LockedFile again;
    EXPECT_EQ(open_and_lock(again), FileStatus::done);
  }
}

TEST_F(LockedFileTest, FirstBytesThatNoLongerReadAsWhenLockedAreNoticed) {
  safe_file::LockedFile locked;
  ASSERT_EQ(open_and_lock(locked), FileStatus::done);
  EXPECT_TRUE(safe_file::reads_as_when_locked(locked));
  // What a file system that hands out wrong bytes looks like from here.
  ASSERT_EQ(::pwrite(locked.fd.get(), "\0", 1, 4), 1);
  EXPECT_FALSE(safe_file::reads_as_when_locked(locked));
  ASSERT_EQ(::pwrite(locked.fd.get(), "k", 1, 4), 1);
  EXPECT_TRUE(safe_file::reads_as_when_locked(locked));
  ASSERT_EQ(::ftruncate(locked.fd.get(), 3), 0);
  EXPECT_FALSE(safe_file::reads_as_when_locked(locked));
}

}  // namespace
}  // namespace vexlo::testing
