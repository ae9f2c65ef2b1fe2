// What a write does to the file it goes to, beyond the bytes it changes:
// links, modes, owners, refusals, in-place edits, and a file that changes
// under the writer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/profile_edit.h"
#include "format/profile_scan.h"
#include "profile/private_profile.h"
#include "safe_file/find/destination_folder.h"
#include "safe_file/write/edit_in_place.h"
#include "safe_file/write/replace_file.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::string_literals;
using SafeWrite = ScratchFolder;

// The stat of path without following a link; fails the test if missing.
struct stat status_of(const std::string& path) {
  struct stat info = {};
  // lstat rather than stat, so a symbolic link reports itself and the S_ISLNK checks below see the
  // link, not its target.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST_F(SafeWrite, WritesThroughSymbolicLinksAndKeepsThem) {
  ::mkdir(file("real").c_str(), 0755);
  write_bytes(file("real/app.ini"), "[S]\nk=old\n");
  struct Link {
    std::string name;
    std::string target;
  };
  // A relative link, an absolute one, and a link to a link.
  const std::vector<Link> links = {
      {"relative.ini", "real/app.ini"}, {"absolute.ini", file("real/app.ini")}, {"chain.ini", "relative.ini"}};
  int round = 0;
  for (const Link& link : links) {
    SCOPED_TRACE(link.name);
    ASSERT_EQ(::symlink(link.target.c_str(), file(link.name).c_str()), 0);
    // Each round stores a different value, v1 then v2 then v3, so the check on real/app.ini proves
    // that this round's write reached the target and not an earlier one.
    const std::string value = "v" + std::to_string(++round);
    EXPECT_NE(WritePrivateProfileStringA("S", "k", value.c_str(), file(link.name).c_str()), 0);
    // The name given to the write must still be a link afterwards, so writing through it did not
    // put a regular file in its place.
    EXPECT_TRUE(S_ISLNK(status_of(file(link.name)).st_mode));
    EXPECT_EQ(read_bytes(file("real/app.ini")), "[S]\nk=" + value + "\n");
  }
  // Only the target remains in its folder, so no temporary file was left beside it.
  EXPECT_EQ(entries_of(folder / "real"), std::vector<std::string>{"app.ini"});
}

TEST_F(SafeWrite, CreatesTheFileADanglingLinkNamesAndRefusesALoop) {
  ASSERT_EQ(::symlink("target.ini", file("dangling.ini").c_str()), 0);
  // A write through a link whose target does not exist creates that target and leaves the link in
  // place.
  EXPECT_NE(WritePrivateProfileStringA("S", "k", "v", file("dangling.ini").c_str()), 0);
  EXPECT_TRUE(S_ISLNK(status_of(file("dangling.ini")).st_mode));
  EXPECT_EQ(read_bytes(file("target.ini")), "[S]\nk=v\n");

  ASSERT_EQ(::symlink("loop-b.ini", file("loop-a.ini").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a.ini", file("loop-b.ini").c_str()), 0);
  // Two links that name each other never resolve, so the write returns 0, and the listing below
  // shows it created no file.
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", file("loop-a.ini").c_str()), 0);
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"dangling.ini", "loop-a.ini", "loop-b.ini", "target.ini"}));
}

TEST_F(SafeWrite, KeepsEveryPermissionBit) {
  const std::string path = file("mode.ini");
  // The set includes setgid (02664) and sticky (01644) bits, and the check masks with 07777 so
  // those bits count too; each value written is the mode in decimal, for example 0640 as 416, so
  // it always differs from k=1.
  for (const mode_t mode : {0600U, 0640U, 0604U, 0666U, 02664U, 01644U}) {
    SCOPED_TRACE(mode);
    write_bytes(path, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_NE(WritePrivateProfileStringA("S", "k", std::to_string(mode).c_str(), path.c_str()), 0);
    EXPECT_EQ(status_of(path).st_mode & 07777, mode);
  }
}

TEST_F(SafeWrite, KeepsOwnerAndGroupWhenAllowedToSetThem) {
  // Giving the file to uid 1234 and gid 5678 needs root, so without it the test is skipped.
  if (const std::string reason = root_missing("giving a file to another owner"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::string path = file("owned.ini");
  write_bytes(path, "[S]\nk=1\n");
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  const ino_t old_inode = status_of(path).st_ino;
  EXPECT_NE(WritePrivateProfileStringA("S", "k", "2", path.c_str()), 0);
  const struct stat after = status_of(path);
  EXPECT_NE(after.st_ino, old_inode);  // it was replaced, not edited in place
  EXPECT_EQ(after.st_uid, 1234U);
  EXPECT_EQ(after.st_gid, 5678U);
}

TEST_F(SafeWrite, NewFilesTakeTheUmask) {
  // Under umask 027 a request for 0666 becomes 0640, the mode checked below; the old mask is put
  // back before the mode is checked.
  const mode_t old_mask = ::umask(027);
  EXPECT_NE(WritePrivateProfileStringA("S", "k", "v", file("new.ini").c_str()), 0);
  ::umask(old_mask);
  EXPECT_EQ(status_of(file("new.ini")).st_mode & 07777, 0640U);
}

TEST_F(SafeWrite, RefusesWhatIsNotARegularFileInAnExistingFolder) {
  write_bytes(file("plain"), "not a folder");
  ::mkdir(file("folder.ini").c_str(), 0755);
  ASSERT_EQ(::mkfifo(file("pipe.ini").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", file("device.ini").c_str()), 0);
  // Six refusals: a folder, a FIFO, a link to a device, the device itself, a file in a missing
  // folder, and a file below a regular file; each write must return 0.
  for (const std::string& path : {file("folder.ini"), file("pipe.ini"), file("device.ini"), std::string("/dev/null"),
                                  file("missing/x.ini"), file("plain/x.ini")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", path.c_str()), 0);
  }
  EXPECT_EQ(read_bytes(file("plain")), "not a folder");
  EXPECT_TRUE(S_ISDIR(status_of(file("folder.ini")).st_mode));
  EXPECT_TRUE(S_ISFIFO(status_of(file("pipe.ini")).st_mode));
  EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
  // No refused write added any entry to the scratch folder.
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"device.ini", "folder.ini", "pipe.ini", "plain"}));
}

// The resolved destination for path; fails the test when it does not resolve.
safe_file::Destination destination_of(const std::string& path) {
  safe_file::Destination dest;
  EXPECT_TRUE(safe_file::resolve_destination(path, safe_file::read_sticky_folder_rules(), dest)) << path;
  return dest;
}

// The edit that stores S/k=value in the file open on fd.
system::Splice plan_for(int fd, const std::string& value) {
  format::ProfileScan scan;
  // plan_edit builds the splice from this scan of the file open on fd, so the scan must report
  // done.
  EXPECT_EQ(format::scan_profile(fd, "S", "k", scan), format::ScanStatus::done);
  return format::plan_edit(scan, "S", "k", value);
}

TEST_F(SafeWrite, InPlaceEditsMoveTheTailEitherWay) {
  // Big enough that the tail moves in several blocks.
  std::string tail = "\n[T]\n";
  // The tail grows one line at a time until it passes 700,000 bytes; line i carries i % 97 x's, so
  // line lengths vary.
  for (int i = 0; tail.size() < 700'000; ++i) {
    tail += "line" + std::to_string(i) + "=" + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
  }
  const std::string path = file("in-place.ini");
  // The old value is "mid", and the new values are longer, shorter, the same length and empty, so
  // the tail moves right, left, not at all, and left again.
  for (const std::string& value : {"much longer than before, by quite a few bytes"s, "s"s, "mid"s, ""s}) {
    SCOPED_TRACE(value);
    write_bytes(path, "[S]\nk=mid" + tail);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const ino_t inode = status_of(path).st_ino;
    EXPECT_TRUE(safe_file::edit_in_place(fd, plan_for(fd, value)));
    ::close(fd);
    EXPECT_EQ(read_bytes(path), std::string("[S]\nk=").append(value).append(tail));
    // An unchanged inode shows the file was edited where it lies, not replaced.
    EXPECT_EQ(status_of(path).st_ino, inode);
  }
}

TEST_F(SafeWrite, FailsCleanlyWhenTheFileShrinksUnderTheWriter) {
  // Another program (one that ignores our lock) truncates the file between
  // the scan and the copy: the copy finds the head cut short and gives up.
  const std::string path = file("shrinking.ini");
  write_bytes(path, "[A]\nx=" + std::string(100'000, 'x') + "\n[S]\nk=1\n");
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const system::Splice edit = plan_for(fd, "2");
  // The file is cut to 10 bytes after the edit was planned from its full content, so the plan
  // refers to bytes that are gone.
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  const std::string truncated = read_bytes(path);
  safe_file::Destination dest = destination_of(path);
  safe_file::LockedFile old;
  old.fd.reset(fd);  // `old` closes it
  EXPECT_EQ(safe_file::replace_with_edit(dest, old, edit), safe_file::FileStatus::failed);
  EXPECT_FALSE(safe_file::edit_in_place(fd, edit));
  // The file still holds exactly the 10 bytes left by the truncation, and no temporary file
  // remains beside it.
  EXPECT_EQ(read_bytes(path), truncated);
  EXPECT_EQ(entries_of(folder), std::vector<std::string>{"shrinking.ini"});
}

TEST_F(SafeWrite, ANewFileNeverOverwritesOneCreatedMeanwhile) {
  const std::string path = file("raced.ini");
  write_bytes(path, "[S]\nother=1\n");
  system::Splice edit;
  edit.insert = "[S]\nk=v\n";
  safe_file::Destination dest = destination_of(path);
  // The destination already exists when create_with_edit runs, as if another program made it after
  // the name was found free; the result is look_again and the existing file keeps its content.
  EXPECT_EQ(safe_file::create_with_edit(dest, edit), safe_file::FileStatus::look_again);
  EXPECT_EQ(read_bytes(path), "[S]\nother=1\n");
  EXPECT_EQ(entries_of(folder), std::vector<std::string>{"raced.ini"});
}

}  // namespace
}  // namespace vexlo::testing
