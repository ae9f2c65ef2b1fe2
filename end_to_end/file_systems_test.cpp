// The built tool writing on each kind of file system that people keep
// profiles on: kernel ones on loop devices, tmpfs, overlay (a copy-up from
// the lower layer), FAT32, exFAT and NTFS through FUSE, and shares served on
// 127.0.0.1 through sshfs and smbnetfs. On each: an edit, a create, a UTF-16
// edit, a write through a link, four writers at once and a full disk, every
// one leaving exactly the old file or exactly the new one and no temporary
// file. A read-only mount refuses every write. Needs root; a kind this
// machine cannot mount is skipped with the reason.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/concurrent_writers.h"
#include "testing/expected_output.h"
#include "testing/mounted_file_system.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/utf16_file.h"

namespace vexlo::testing {
namespace {

namespace fs = std::filesystem;

// A test's name for a kind of file system.
std::string kind_name(const ::testing::TestParamInfo<const char*>& info) { return kind_test_name(info.param); }

constexpr int writers = 4;
constexpr int keys_per_writer = 10;

// A value too long for what is left on a file system filled to the brim.
const std::string big_value(1 << 20, 'B');

const std::string old_profile = "[S]\r\nk=old\r\nother=1\r\n";
const std::string new_profile = "[S]\r\nk=new\r\nother=1\r\n";

// Fills the file system of `folder` until it takes no more bytes; returns
// the path of the file that holds them.
fs::path fill_up(const fs::path& folder) {
  fs::path filler = folder / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  const std::string block(1 << 20, 'F');
  // A network file system may find the disk full only when flushing: the
  // kernel's SMB client takes writes into its cache long after the server
  // is full, so each block is flushed before the next.
  for (std::size_t size = block.size(); size >= 512 && fd >= 0; size /= 8) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size) && ::fdatasync(fd) == 0) {
    }
  }
  ::close(fd);
  return filler;
}

class FileSystems : public ScratchFolder, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    work = folder / "work";
    fs::create_directory(work);
    source = file("src.ini");
    write_load_source(source, writers, keys_per_writer);
    write_bytes(source, read_bytes(source) + "k=new\nbig=" + big_value + "\n");
    const MountedFileSystem mounted = mount_file_system(GetParam(), work);
    if (mounted.cannot_mount) {
      GTEST_SKIP() << mounted.why_not;
    }
    ASSERT_FALSE(mounted.place.empty()) << mounted.why_not;
    place = mounted.place;
    std::cout << GetParam() << ": writing in " << place.string() << "\n";
  }

  void TearDown() override {
    EXPECT_EQ(unmount_file_system(work), "");
    ScratchFolder::TearDown();
  }

  // Copies key from the source into dest in place's file system.
  [[nodiscard]] ProgramRun copy(const std::string& dest, const std::string& key) const {
    return run_program(tool_under_test(), {source, (place / dest).string(), "S", key});
  }

  // Checks that a run wrote `value` and left `bytes` in dest.
  void expect_written(const ProgramRun& run, const std::string& value, const std::string& dest,
                      const std::string& bytes) const {
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, expected_banner() + written(value));
    EXPECT_EQ(read_bytes(place / dest), bytes);
    EXPECT_EQ(temporary_files(place), std::vector<std::string>{});
  }

  // Checks that a run failed to write `value` and left dest as `bytes`
  // (missing, when `bytes` is empty).
  void expect_refused(const ProgramRun& run, const std::string& value, const std::string& dest,
                      const std::string& bytes) const {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, expected_banner() + not_written(value));
    EXPECT_EQ(fs::exists(place / dest), !bytes.empty());
    EXPECT_EQ(read_bytes(place / dest), bytes);
    EXPECT_EQ(temporary_files(place), std::vector<std::string>{});
  }

  fs::path work;
  fs::path place;
  std::string source;
};

TEST_P(FileSystems, EveryKindOfWriteLeavesTheOldFileOrTheNewOne) {
  {
    SCOPED_TRACE("edit");
    write_bytes(place / "app.ini", old_profile);
    struct stat before = {};
    ASSERT_EQ(::stat((place / "app.ini").c_str(), &before), 0);
    expect_written(copy("app.ini", "k"), "new", "app.ini", new_profile);
    // Replaced whole by a rename (a new file), not edited in place: SMB too,
    // though it refuses a rename over a file held open.
    struct stat after = {};
    ASSERT_EQ(::stat((place / "app.ini").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
  }
  {
    SCOPED_TRACE("create");
    expect_written(copy("created.ini", "k"), "new", "created.ini", "[S]\nk=new\n");
  }
  {
    SCOPED_TRACE("UTF-16 edit");
    write_bytes(place / "wide.ini", utf16_le_file(old_profile));
    expect_written(copy("wide.ini", "k"), "new", "wide.ini", utf16_le_file(new_profile));
  }
  {
    SCOPED_TRACE("through a link");
    write_bytes(place / "target.ini", old_profile);
    if (::symlink("target.ini", (place / "link.ini").c_str()) != 0) {
      std::cout << GetParam() << ": no symbolic links here, the link is not tried\n";
    } else {
      expect_written(copy("link.ini", "k"), "new", "target.ini", new_profile);
      EXPECT_TRUE(fs::is_symlink(place / "link.ini"));
    }
  }
  {
    SCOPED_TRACE("writers at once");
    write_bytes(place / "shared.ini", "; shared\r\n[S]\r\n");
    EXPECT_EQ(write_concurrently(source, (place / "shared.ini").string(), writers, keys_per_writer), 0);
    EXPECT_EQ(keys_kept((place / "shared.ini").string(), writers, keys_per_writer), writers * keys_per_writer);
    EXPECT_EQ(temporary_files(place), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("full disk");
    write_bytes(place / "full.ini", old_profile);
    const fs::path filler = fill_up(place);
    expect_refused(copy("full.ini", "big"), big_value, "full.ini", old_profile);
    expect_refused(copy("missing.ini", "big"), big_value, "missing.ini", "");
    fs::remove(filler);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSystems,
                         ::testing::Values("ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat", "fat32", "exfat", "ntfs",
                                           "sshfs", "smb", "exfat-kernel", "ntfs3", "nfs3", "nfs4", "cifs"),
                         kind_name);

// A file of overlay's lower layer is copied up by the first write to it.
class OverlayCopyUp : public FileSystems {};

TEST_P(OverlayCopyUp, EditsAFileOfTheLowerLayer) {
  expect_written(copy("lower.ini", "k"), "new", "lower.ini", new_profile);
  EXPECT_EQ(read_bytes(work / "lower" / "lower.ini"), old_profile);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OverlayCopyUp, ::testing::Values("overlay"), kind_name);

// A file system mounted read-only takes no write, and a failure says so.
class ReadOnlyFileSystem : public FileSystems {};

TEST_P(ReadOnlyFileSystem, RefusesEveryWrite) {
  expect_refused(copy("app.ini", "k"), "new", "app.ini", "[S]\r\nk=old\r\n");
  expect_refused(copy("created.ini", "k"), "new", "created.ini", "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadOnlyFileSystem, ::testing::Values("ext4-read-only"), kind_name);

}  // namespace
}  // namespace vexlo::testing
