// Writes by an ordinary user, whom file modes bind (root ignores them): the
// tool is run as user and group 65534 through setpriv.

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/other_user.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

constexpr uid_t nobody = other_user;

struct PermissionCase {
  std::string name;
  mode_t folder_mode;
  uid_t folder_owner;
  bool file_exists;
  mode_t file_mode;
  uid_t file_owner;
  bool written;   // the write succeeds
  bool replaced;  // by a new file (else the old inode is edited, or nothing changes)
};

class WritePermissions : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (const std::string reason = other_user_missing(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    write_bytes(file("src.ini"), "[S]\nk=new\n");
    ASSERT_EQ(::chmod(file("src.ini").c_str(), 0644), 0);
  }

  // Runs the tool as the unprivileged user, copying S/k into dest.
  ProgramRun run_as_nobody(const std::string& dest) {
    return run_as_other_user(tool_copy_for_other_user(folder), {file("src.ini"), dest, "S", "k"});
  }
};

TEST_F(WritePermissions, TheFileAndItsFolderDecideHowAWriteIsDone) {
  const std::vector<PermissionCase> cases = {
      // The usual case: the folder is the user's, so the file is replaced.
      {"own-folder", 0755, nobody, true, 0644, nobody, true, true},
      // A read-only file is refused, though its folder would allow replacing it.
      {"read-only-file", 0755, nobody, true, 0444, nobody, false, false},
      {"write-only-file", 0755, nobody, true, 0200, nobody, false, false},
      // A writable file in a folder that forbids new names is edited in place.
      {"read-only-folder", 0755, 0, true, 0644, nobody, true, false},
      // Another user's writable file in a sticky folder cannot be replaced
      // by this user: edited in place, and it keeps its owner.
      {"sticky-folder", 01777, 0, true, 0666, 0, true, false},
      // A folder this user may write in but not read: replaced all the
      // same, and made durable without reading the folder.
      {"write-only-folder", 0733, 0, true, 0644, nobody, true, true},
      // No file, and no right to make one.
      {"no-new-files", 0755, 0, false, 0, 0, false, false},
      {"new-file", 0755, nobody, false, 0, 0, true, true},
  };
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path place = folder / c.name;
    std::filesystem::create_directory(place);
    const std::string dest = (place / "app.ini").string();
    const std::string old = "; kept\n[S]\nk=old\n";
    if (c.file_exists) {
      write_bytes(dest, old);
      ASSERT_EQ(::chown(dest.c_str(), c.file_owner, c.file_owner), 0);
      ASSERT_EQ(::chmod(dest.c_str(), c.file_mode), 0);
    }
    ASSERT_EQ(::chown(place.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(place.c_str(), c.folder_mode), 0);
    struct stat before = {};
    ::stat(dest.c_str(), &before);

    const ProgramRun run = run_as_nobody(dest);
    EXPECT_EQ(run.out, expected_banner() + (c.written ? written("new") : not_written("new")));
    EXPECT_EQ(run.exit_status, c.written ? 0 : 1);
    EXPECT_EQ(entries_of(place),
              c.file_exists || c.written ? std::vector<std::string>{"app.ini"} : std::vector<std::string>{});
    if (!c.file_exists) {
      continue;
    }
    struct stat after = {};
    ASSERT_EQ(::stat(dest.c_str(), &after), 0);
    EXPECT_EQ(read_bytes(dest), c.written ? "; kept\n[S]\nk=new\n" : old);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// Sets or clears file attributes with chattr; false where the file system
// has no such attributes.
bool change_attributes(const std::string& change, const std::filesystem::path& path) {
  return run_program("chattr", {change, path.string()}).exit_status == 0;
}

TEST_F(WritePermissions, AFolderThatKeepsItsNamesIsEditedInPlaceAndGetsNoNewFile) {
  const std::filesystem::path kept = folder / "append-only";
  std::filesystem::create_directory(kept);
  const std::string dest = (kept / "app.ini").string();
  write_bytes(dest, "; kept\n[S]\nk=old\n");
  if (!change_attributes("+a", kept)) {
    GTEST_SKIP() << "the scratch folder's file system has no append-only folders";
  }
  struct stat before = {};
  ::stat(dest.c_str(), &before);
  const ProgramRun edit = run_program(tool_under_test(), {file("src.ini"), dest, "S", "k"});
  const ProgramRun create = run_program(tool_under_test(), {file("src.ini"), (kept / "new.ini").string(), "S", "k"});
  const std::vector<std::string> left = entries_of(kept);
  change_attributes("-a", kept);  // so that the scratch folder can be removed

  EXPECT_EQ(edit.out, expected_banner() + written("new"));
  EXPECT_EQ(read_bytes(dest), "; kept\n[S]\nk=new\n");
  struct stat after = {};
  ::stat(dest.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A name made there could never be taken back, were the write to fail
  // after making it: a missing file is not created.
  EXPECT_EQ(create.out, expected_banner() + not_written("new"));
  EXPECT_EQ(left, (std::vector<std::string>{"app.ini"}));
}

TEST_F(WritePermissions, AnEditInPlaceRefusesATailWithAHole) {
  // Moving a tail with a hole would write the hole out as zeros: 1 TiB of
  // them here.
  const std::filesystem::path kept = folder / "append-only";
  std::filesystem::create_directory(kept);
  const std::string dest = (kept / "app.ini").string();
  write_bytes(dest, "[S]\nk=old\n[T]\nt=1\n");
  if (::truncate(dest.c_str(), off_t{1} << 40U) != 0) {
    GTEST_SKIP() << "the scratch folder's file system holds no file of 1 TiB";
  }
  if (!change_attributes("+a", kept)) {
    GTEST_SKIP() << "the scratch folder's file system has no append-only folders";
  }
  write_bytes(file("longer.ini"), "[S]\nk=a longer value, so that the tail moves\n");
  const ProgramRun run = run_program("timeout", {"60", tool_under_test(), file("longer.ini"), dest, "S", "k"});
  struct stat after = {};
  ::stat(dest.c_str(), &after);
  std::string head(20, '\0');
  std::ifstream(dest, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
  change_attributes("-a", kept);  // so that the scratch folder can be removed
  EXPECT_EQ(run.out, expected_banner() + not_written("a longer value, so that the tail moves"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(head, std::string("[S]\nk=old\n[T]\nt=1\n") + std::string(2, '\0'));
  EXPECT_EQ(after.st_size, off_t{1} << 40U);
  EXPECT_LT(after.st_blocks, 1024);
}

TEST_F(WritePermissions, AppendOnlyAndImmutableFilesAreRefused) {
  const std::string dest = file("flagged.ini");
  for (const std::string flag : {"a", "i"}) {
    SCOPED_TRACE(flag);
    write_bytes(dest, "[S]\nk=old\n");
    if (!change_attributes("+" + flag, dest)) {
      GTEST_SKIP() << "the scratch folder's file system has no such file attributes";
    }
    const ProgramRun run = run_program(tool_under_test(), {file("src.ini"), dest, "S", "k"});
    change_attributes("-" + flag, dest);
    EXPECT_EQ(run.out, expected_banner() + not_written("new"));
    EXPECT_EQ(read_bytes(dest), "[S]\nk=old\n");
    EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vexlo::testing
