// The built tool, run by root, against what another user of the machine
// can plant for it: links and files in sticky folders such as /tmp, links
// in the user's own folders, a folder swapped for a link in the middle of a
// write, a lock held forever, on the file or on its folder (also one left
// under the process ids of ended processes), and a file
// whose ACL and attributes decide who may read it. Each test is a
// small fixture of one attack; all need root and say so otherwise.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/kernel_setting.h"
#include "testing/other_user.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A profile of about `size` bytes ending in [S] k=old and the attacker's
// own line, which must never turn up where the attacker could not write.
// The key comes last, so that a writer spends a while reading before it
// starts writing.
std::string attacker_profile(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "[F" + std::to_string(i) + "]\r\nkey=" + std::string(200, 'f') + "\r\n";
  }
  return text + "[S]\r\nk=old\r\nattacker=text\r\n";
}

// The owner of path, not following a link.
uid_t owner_of(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_uid;
}

// The inode of path.
ino_t inode_of(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class WriteAttacks : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (const std::string reason = root_missing("attacking root's writes"); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    source = file("src.ini");
    write_bytes(source, "[S]\nk=secret\n");
  }

  // Copies S/k from the source to dest; a run that hangs is ended after a
  // minute, so that an attack that works shows as a failure, not a hang.
  [[nodiscard]] ProgramRun copy_to(const fs::path& dest) const {
    return run_program("timeout", {"60", tool_under_test(), source, dest.string(), "S", "k"});
  }

  // A new folder in the scratch folder with this mode and owner.
  [[nodiscard]] fs::path make_folder(const std::string& name, mode_t mode, uid_t owner) const {
    fs::path made = folder / name;
    EXPECT_EQ(::mkdir(made.c_str(), 0700), 0) << made;
    EXPECT_EQ(::chown(made.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(made.c_str(), mode), 0);
    return made;
  }

  // A symbolic link at `link` to `target`, owned by `owner`.
  static void plant_link(const std::string& target, const fs::path& link, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
  }

  std::string source;
};

TEST_F(WriteAttacks, LinksPlantedInAStickyFolderAreRefusedAsTheKernelRefusesThem) {
  KernelSetting protect;
  if (const std::string reason = kernel_setting_unchangeable(protect, "fs/protected_symlinks", "1"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const fs::path shared = make_folder("tmp", 01777, 0);
  const fs::path secrets = make_folder("etc", 0700, 0);
  write_bytes(secrets / "secret.ini", "[S]\nk=old\n");
  plant_link("../etc/secret.ini", shared / "one-hop.ini", other_user);
  plant_link("../etc/cron.ini", shared / "dangling.ini", other_user);
  // Root's own link is followed, to a planted one that is not.
  plant_link("one-hop.ini", shared / "two-hops.ini", 0);
  plant_link("dangling.ini", shared / "to-dangling.ini", 0);

  for (const char* name : {"one-hop.ini", "dangling.ini", "two-hops.ini", "to-dangling.ini"}) {
    SCOPED_TRACE(name);
    const ProgramRun run = copy_to(shared / name);
    EXPECT_EQ(run.out, expected_banner() + not_written("secret"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_bytes(secrets / "secret.ini"), "[S]\nk=old\n");
    EXPECT_EQ(entries_of(secrets), std::vector<std::string>{"secret.ini"});
    EXPECT_EQ(temporary_files(shared), std::vector<std::string>{});
  }
}

TEST_F(WriteAttacks, LinksTheKernelWouldFollowAreFollowed) {
  KernelSetting protect;
  if (const std::string reason = kernel_setting_unchangeable(protect, "fs/protected_symlinks", "1"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // The targets belong to the links' owners: links that cross no owner.
  // (The user's links name their targets from the root: a `..` out of the
  // user's folder into root's is refused, DotDotAfterAUsersLink... below.)
  const fs::path data = make_folder("data", 0755, 0);
  const fs::path roots = data / "app.ini";
  const fs::path users = data / "users.ini";
  const fs::path shared = make_folder("tmp", 01777, 0);
  const fs::path users_shared = make_folder("users-tmp", 01777, other_user);
  const fs::path plain = make_folder("plain", 0755, other_user);
  plant_link("../data/app.ini", shared / "roots-own.ini", 0);
  plant_link(users.string(), users_shared / "folder-owners.ini", other_user);
  plant_link(users.string(), plain / "ordinary-folder.ini", other_user);
  for (const auto& [link, target] :
       {std::pair{shared / "roots-own.ini", roots}, std::pair{users_shared / "folder-owners.ini", users},
        std::pair{plain / "ordinary-folder.ini", users}}) {
    SCOPED_TRACE(link);
    write_bytes(target, "[S]\nk=old\n");
    ASSERT_EQ(::chown(target.c_str(), owner_of(link), owner_of(link)), 0);
    const ProgramRun run = copy_to(link);
    EXPECT_EQ(run.out, expected_banner() + written("secret"));
    EXPECT_EQ(read_bytes(target), "[S]\nk=secret\n");
    EXPECT_EQ(owner_of(target), owner_of(link));
    EXPECT_TRUE(fs::is_symlink(link));
  }

  // With the protection off the kernel follows any link, and so does the
  // tool, where the link crosses no owner.
  KernelSetting unprotect;
  ASSERT_TRUE(change_kernel_setting(unprotect, "fs/protected_symlinks", "0"));
  plant_link(users.string(), shared / "planted.ini", other_user);
  write_bytes(users, "[S]\nk=old\n");
  ASSERT_EQ(::chown(users.c_str(), other_user, other_user), 0);
  EXPECT_EQ(copy_to(shared / "planted.ini").exit_status, 0);
  EXPECT_EQ(read_bytes(users), "[S]\nk=secret\n");
}

TEST_F(WriteAttacks, AFolderLinkedFromAStickyFolderIsWrittenAndFlushedWithoutALookup) {
  // A link among the folders of the path, followed: the write must then not
  // look the folder up again, where the link would be the last part.
  KernelSetting protect;
  if (const std::string reason = kernel_setting_unchangeable(protect, "fs/protected_symlinks", "1"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const fs::path shared = make_folder("tmp", 01777, 0);
  const fs::path secrets = make_folder("etc", 0700, 0);
  write_bytes(secrets / "app.ini", "[S]\nk=old\n");
  plant_link("../etc", shared / "cfg", 0);
  ProgramRun run = copy_to(shared / "cfg" / "app.ini");
  EXPECT_EQ(run.out, expected_banner() + written("secret"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_bytes(secrets / "app.ini"), "[S]\nk=secret\n");

  // The same link planted by another user is refused, as the kernel would
  // refuse it at the end of a path.
  write_bytes(secrets / "app.ini", "[S]\nk=old\n");
  plant_link("../etc", shared / "planted", other_user);
  run = copy_to(shared / "planted" / "app.ini");
  EXPECT_EQ(run.out, expected_banner() + not_written("secret"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(secrets / "app.ini"), "[S]\nk=old\n");
}

TEST_F(WriteAttacks, LinksInAUsersOwnFolderLeadOnlyToThatUsersFiles) {
  // A folder of the user's own, not sticky: the kernel follows any link in
  // it, so its protection does not apply.
  const fs::path home = make_folder("home", 0755, other_user);
  const fs::path secrets = make_folder("etc", 0755, 0);
  write_bytes(secrets / "secret.ini", "[S]\nk=old\n");
  ASSERT_EQ(::chmod((secrets / "secret.ini").c_str(), 0600), 0);
  // Targets named from the root, so that the owner rule, not the rule for
  // `..`, is what refuses them.
  plant_link((secrets / "secret.ini").string(), home / "app.ini", other_user);
  plant_link((secrets / "preload.ini").string(), home / "dangling.ini", other_user);
  plant_link((secrets / "secret.ini").string(), home / "roots-link-in-users-folder.ini", 0);
  plant_link("app.ini", home / "two-hops.ini", other_user);
  plant_link(secrets.string(), home / "cfg", other_user);
  for (const fs::path& dest : {home / "app.ini", home / "dangling.ini", home / "roots-link-in-users-folder.ini",
                               home / "two-hops.ini", home / "cfg" / "secret.ini"}) {
    SCOPED_TRACE(dest);
    const ProgramRun run = copy_to(dest);
    EXPECT_EQ(run.out, expected_banner() + not_written("secret"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_bytes(secrets / "secret.ini"), "[S]\nk=old\n");
    EXPECT_EQ(entries_of(secrets), std::vector<std::string>{"secret.ini"});
  }
  // As a source, such a link reads as not found: root does not read the
  // file for the user.
  write_bytes(secrets / "token.ini", "[S]\nk=root-only\n");
  ASSERT_EQ(::chmod((secrets / "token.ini").c_str(), 0600), 0);
  plant_link((secrets / "token.ini").string(), home / "source.ini", other_user);
  const ProgramRun read =
      run_program("timeout", {"60", tool_under_test(), (home / "source.ini").string(), file("out.ini"), "S", "k"});
  EXPECT_EQ(read.out, expected_banner() + not_found_in_source);
  EXPECT_FALSE(fs::exists(file("out.ini")));

  // Links that cross no owner are followed: the user's own link to the
  // user's own file, root's link in root's folder, and a chain of links
  // through folders only root may write to.
  write_bytes(home / "own.ini", "[S]\nk=old\n");
  ASSERT_EQ(::chown((home / "own.ini").c_str(), other_user, other_user), 0);
  plant_link("own.ini", home / "mine.ini", other_user);
  const fs::path alternatives = make_folder("alternatives", 0755, 0);
  const fs::path real = make_folder("real", 0755, 0);
  write_bytes(real / "app.ini", "[S]\nk=old\n");
  plant_link("../alternatives/app.ini", secrets / "chained.ini", 0);
  plant_link("../real/app.ini", alternatives / "app.ini", 0);
  plant_link("secret.ini", secrets / "roots-own.ini", 0);
  for (const auto& [link, target] :
       {std::pair{home / "mine.ini", home / "own.ini"}, std::pair{secrets / "chained.ini", real / "app.ini"},
        std::pair{secrets / "roots-own.ini", secrets / "secret.ini"}}) {
    SCOPED_TRACE(link);
    const uid_t owner = owner_of(target);
    const ProgramRun run = copy_to(link);
    EXPECT_EQ(run.out, expected_banner() + written("secret"));
    EXPECT_EQ(read_bytes(target), "[S]\nk=secret\n");
    EXPECT_EQ(owner_of(target), owner);
  }
}

TEST_F(WriteAttacks, DotDotAfterAUsersLinkDoesNotClimbIntoAnotherOwnersFolder) {
  // Root's folder R holds root's private file and a folder of the user's.
  // Root means to write H/conf/../app.ini, in the user's folder H; the user
  // has made conf a link to their folder inside R, so that the kernel's
  // `..` would climb into R.
  const fs::path root_folder = make_folder("R", 0755, 0);
  write_bytes(root_folder / "app.ini", "[S]\nk=old\n");
  ASSERT_EQ(::chmod((root_folder / "app.ini").c_str(), 0600), 0);
  const fs::path users_in_root = root_folder / "h";
  ASSERT_EQ(::mkdir(users_in_root.c_str(), 0755), 0);
  ASSERT_EQ(::chown(users_in_root.c_str(), other_user, other_user), 0);
  const fs::path home = make_folder("H", 0755, other_user);
  plant_link(users_in_root.string(), home / "conf", other_user);

  const ProgramRun write = copy_to(home / "conf" / ".." / "app.ini");
  EXPECT_EQ(write.out, expected_banner() + not_written("secret"));
  EXPECT_EQ(write.exit_status, 1);
  EXPECT_EQ(read_bytes(root_folder / "app.ini"), "[S]\nk=old\n");
  EXPECT_FALSE(fs::exists(home / "app.ini"));
  // As a source, the same path reads as not found.
  const ProgramRun read =
      run_program(tool_under_test(), {(home / "conf" / ".." / "app.ini").string(), file("out.ini"), "S", "k"});
  EXPECT_EQ(read.out, expected_banner() + not_found_in_source);
  EXPECT_EQ(read.exit_status, 1);

  // A `..` that stays with one owner after the user's link still works,
  // and one before any link goes where the kernel takes it.
  const fs::path sub = home / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(::chown(sub.c_str(), other_user, other_user), 0);
  plant_link("sub", home / "within", other_user);
  write_bytes(home / "app.ini", "[S]\nk=old\n");
  ASSERT_EQ(::chown((home / "app.ini").c_str(), other_user, other_user), 0);
  EXPECT_EQ(copy_to(home / "within" / ".." / "app.ini").out, expected_banner() + written("secret"));
  EXPECT_EQ(read_bytes(home / "app.ini"), "[S]\nk=secret\n");
  EXPECT_EQ(copy_to(users_in_root / ".." / "app.ini").out, expected_banner() + written("secret"));
  EXPECT_EQ(read_bytes(root_folder / "app.ini"), "[S]\nk=secret\n");
}

TEST_F(WriteAttacks, AFolderSwappedForALinkMidWriteCannotRedirectIt) {
  const fs::path home = make_folder("home", 0755, other_user);
  const fs::path secrets = make_folder("etc", 0700, 0);
  const fs::path config = home / "cfg";
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(::chown(config.c_str(), other_user, other_user), 0);
  const fs::path dest = config / "app.ini";
  write_bytes(dest, attacker_profile(20'000'000));
  ASSERT_EQ(::chown(dest.c_str(), other_user, other_user), 0);

  // The attacker swaps the folder for a link to etc and back, over and over.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path parked = home / "parked";
    while (!stop) {
      if (::rename(config.c_str(), parked.c_str()) == 0) {
        static_cast<void>(::symlink("../etc", config.c_str()));
        std::this_thread::sleep_for(7ms);
        ::unlink(config.c_str());
        ::rename(parked.c_str(), config.c_str());
      }
      std::this_thread::sleep_for(7ms);
    }
  });
  int runs = 0;
  for (const auto give_up = std::chrono::steady_clock::now() + 20s;
       runs < 200 && std::chrono::steady_clock::now() < give_up; ++runs) {
    // A new value every run: a value already in place is not written at all.
    write_bytes(source, "[S]\nk=secret" + std::to_string(runs) + "\n");
    const ProgramRun run = copy_to(dest);
    EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1) << run.out;
  }
  stop = true;
  swapper.join();

  // The writes went to the folder the path named when each one started:
  // never a file of the attacker's, or with the attacker's text, in etc.
  for (const std::string& name : entries_of(secrets)) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.starts_with(".vexlo-"));
    EXPECT_EQ(owner_of(secrets / name), 0U);
    EXPECT_EQ(read_bytes(secrets / name).find("attacker=text"), std::string::npos);
  }
  EXPECT_EQ(temporary_files(config), std::vector<std::string>{});
  EXPECT_GT(runs, 0);
}

TEST_F(WriteAttacks, AnotherUsersFileInAStickyFolderIsNotFilled) {
  KernelSetting protect;
  if (const std::string reason = kernel_setting_unchangeable(protect, "fs/protected_regular", "1"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const fs::path shared = make_folder("tmp", 01777, 0);
  const fs::path planted = shared / "app.ini";
  write_bytes(planted, "");
  ASSERT_EQ(::chown(planted.c_str(), other_user, other_user), 0);
  ASSERT_EQ(::chmod(planted.c_str(), 0600), 0);
  const ino_t inode = inode_of(planted);

  const ProgramRun run = copy_to(planted);
  EXPECT_EQ(run.out, expected_banner() + not_written("secret"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(planted), "");
  EXPECT_EQ(owner_of(planted), other_user);
  EXPECT_EQ(inode_of(planted), inode);
  EXPECT_EQ(temporary_files(shared), std::vector<std::string>{});

  // Root's own file there is written as usual.
  write_bytes(shared / "own.ini", "[S]\nk=old\n");
  EXPECT_EQ(copy_to(shared / "own.ini").out, expected_banner() + written("secret"));

  // With the protection off the kernel lets root fill the file, and so does the tool.
  KernelSetting unprotect;
  ASSERT_TRUE(change_kernel_setting(unprotect, "fs/protected_regular", "0"));
  EXPECT_EQ(copy_to(planted).exit_status, 0);
  EXPECT_EQ(read_bytes(planted), "[S]\nk=secret\n");
}

TEST_F(WriteAttacks, AnotherUsersFileIsFilledExactlyWhereTheKernelWouldOpenIt) {
  // fs.protected_regular = 2 also covers sticky folders that only a group
  // may write to; = 1 covers those everyone may write to.
  struct Placement {
    std::string setting;
    mode_t folder_mode;
    bool filled;
  };
  const std::vector<Placement> placements = {
      {"1", 01777, false}, {"1", 01770, true},  {"1", 01730, true}, {"2", 01777, false},
      {"2", 01770, false}, {"2", 01730, false}, {"2", 01755, true}, {"2", 0770, true},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(::testing::Message() << "fs.protected_regular = " << p.setting << ", folder mode " << std::oct
                                      << p.folder_mode);
    KernelSetting protect;
    if (const std::string reason = kernel_setting_unchangeable(protect, "fs/protected_regular", p.setting);
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    const fs::path shared = make_folder("shared-" + p.setting + "-" + std::to_string(p.folder_mode), p.folder_mode, 0);
    const fs::path planted = shared / "app.ini";
    write_bytes(planted, "[S]\nk=old\n");
    ASSERT_EQ(::chown(planted.c_str(), other_user, other_user), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0600), 0);
    const ino_t inode = inode_of(planted);
    ASSERT_EQ(kernel_opens_for_creation(planted), p.filled) << "the kernel's own answer differs from the table";

    const ProgramRun run = copy_to(planted);
    if (p.filled) {
      EXPECT_EQ(run.out, expected_banner() + written("secret"));
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(read_bytes(planted), "[S]\nk=secret\n");
    } else {
      EXPECT_EQ(run.out, expected_banner() + not_written("secret"));
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(read_bytes(planted), "[S]\nk=old\n");
      EXPECT_EQ(inode_of(planted), inode);
    }
    EXPECT_EQ(owner_of(planted), other_user);
    EXPECT_EQ(entries_of(shared), std::vector<std::string>{"app.ini"});
  }
}

TEST_F(WriteAttacks, AReaderHoldingTheLockForeverDelaysAWriteOnlyForTheBound) {
  const fs::path dest = file("app.ini");
  write_bytes(dest, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(dest.c_str(), 0644), 0);
  LockHolder holder = hold_shared_lock(dest, 0ms);
  ASSERT_GT(holder.child, 0) << "the other user could not lock the file";
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = copy_to(dest);
  const auto waited = std::chrono::steady_clock::now() - started;
  end_lock_holder(holder);
  EXPECT_EQ(run.out, expected_banner() + not_written("secret"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(dest), "[S]\nk=old\n");
  EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
  // It waited for the lock, and gave up at the bound (30 s).
  EXPECT_GE(waited, 29s);
  EXPECT_LT(waited, 45s);
}

TEST_F(WriteAttacks, ALockHeldForASecondIsWaitedFor) {
  const fs::path dest = file("app.ini");
  write_bytes(dest, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(dest.c_str(), 0644), 0);
  LockHolder holder = hold_shared_lock(dest, 1000ms);
  ASSERT_GT(holder.child, 0) << "the other user could not lock the file";
  const ProgramRun run = copy_to(dest);
  end_lock_holder(holder);
  EXPECT_EQ(run.out, expected_banner() + written("secret"));
  EXPECT_EQ(read_bytes(dest), "[S]\nk=secret\n");
}

TEST_F(WriteAttacks, AReaderHoldingTheFolderLockNeitherDelaysNorFailsAWrite) {
  // A file the other user cannot even open, in a folder anyone may read.
  const fs::path dest = file("private.ini");
  write_bytes(dest, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(dest.c_str(), 0600), 0);
  LockHolder holder = hold_shared_lock(folder.string(), 0ms);
  ASSERT_GT(holder.child, 0) << "the other user could not lock the folder";
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun edit = copy_to(dest);
  const ProgramRun create = copy_to(file("new.ini"));
  const auto took = std::chrono::steady_clock::now() - started;
  end_lock_holder(holder);
  EXPECT_EQ(edit.out, expected_banner() + written("secret"));
  EXPECT_EQ(read_bytes(dest), "[S]\nk=secret\n");
  EXPECT_EQ(create.out, expected_banner() + written("secret"));
  EXPECT_EQ(read_bytes(file("new.ini")), "[S]\nk=secret\n");
  // Not a wait for the holder: the bound is 30 s.
  EXPECT_LT(took, 10s);
}

TEST_F(WriteAttacks, AFolderLockPassedOnByAProcessThatEndedIsNotWaitedFor) {
  // The lock is taken by a short-lived flock(1), and kept by the shell's
  // descriptor: /proc/locks names a process that no longer exists.
  const fs::path dest = file("private.ini");
  write_bytes(dest, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(dest.c_str(), 0600), 0);
  const pid_t holder = start_program("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                                                 "exec 3<\"$0\"; flock -s 3 && exec sleep 60", folder.string()});
  ASSERT_GT(holder, 0);
  bool held = false;
  for (const auto give_up = std::chrono::steady_clock::now() + 5s;
       !held && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(10ms);
    held = read_bytes("/proc/" + std::to_string(holder) + "/comm") == "sleep\n";
  }
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = copy_to(dest);
  const auto took = std::chrono::steady_clock::now() - started;
  ::kill(holder, SIGKILL);
  wait_for_program(holder);
  ASSERT_TRUE(held) << "the other user's shell never got the lock";
  EXPECT_EQ(run.out, expected_banner() + written("secret"));
  EXPECT_EQ(read_bytes(dest), "[S]\nk=secret\n");
  EXPECT_LT(took, 10s);
}

// The process ids that /proc/locks lists as takers of flock()s on the
// inode `inode`.
std::vector<pid_t> lock_takers_of(ino_t inode) {
  std::vector<pid_t> takers;
  std::istringstream locks(read_bytes("/proc/locks"));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    fields >> number >> kind >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && file.ends_with(":" + std::to_string(inode))) {
      takers.push_back(static_cast<pid_t>(pid));
    }
  }
  return takers;
}

TEST_F(WriteAttacks, FolderLocksLeftByEndedProcessesNeitherDelayNorFailAWriteThatReusesTheirIds) {
  // A user who may read the folder but neither read nor write the file
  // opens the folder many times and has short-lived flock(1)s take shared
  // locks through those descriptors: the locks stay, listed under process
  // ids that are free again. The tool is then started under one of them.
  const fs::path dest = file("private.ini");
  write_bytes(dest, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(dest.c_str(), 0600), 0);
  const pid_t keeper = start_program(
      "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c",
                  "for i in $(seq 30); do exec {fd}<\"$0\"; flock -s $fd; done; exec sleep 60", folder.string()});
  ASSERT_GT(keeper, 0);
  std::vector<pid_t> takers;
  for (const auto give_up = std::chrono::steady_clock::now() + 10s;
       takers.size() < 30 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(10ms);
    takers = lock_takers_of(inode_of(folder));
  }
  ASSERT_EQ(takers.size(), 30U) << "the other user's locks were not all taken";
  bool reused = false;
  for (std::size_t attempt = 0; attempt < takers.size() && !reused; ++attempt) {
    const pid_t taker = takers[attempt];
    if (::kill(taker, 0) == 0 || errno != ESRCH) {
      continue;  // that id is in use again
    }
    write_bytes("/proc/sys/kernel/ns_last_pid", std::to_string(taker - 1));
    const auto started = std::chrono::steady_clock::now();
    const pid_t writer = start_program(tool_under_test(), {source, dest.string(), "S", "k"});
    const int status = wait_for_program(writer);
    const auto took = std::chrono::steady_clock::now() - started;
    reused = writer == taker;
    if (reused) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(read_bytes(dest), "[S]\nk=secret\n");
      EXPECT_LT(took, 10s);
    }
  }
  ::kill(keeper, SIGKILL);
  wait_for_program(keeper);
  EXPECT_TRUE(reused) << "the tool never got a listed taker's process id";
}

// The process id of the FUSE server of the mount at `point`, found by the
// mount point on its command line; -1 when there is none.
pid_t server_of(const fs::path& point) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string command = read_bytes(entry.path() / "cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (command.starts_with("fusefat ") && command.find(" " + point.string() + " ") != std::string::npos) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

TEST_F(WriteAttacks, AMountAnotherUserServesIsRefusedUnasked) {
  // (Neither program answers --version with status 0.)
  if (run_program("sh", {"-c", "command -v fusefat && PATH=$PATH:/usr/sbin:/sbin command -v mkfs.vfat"}).exit_status !=
      0) {
    GTEST_SKIP() << "fusefat (package fusefat) or mkfs.vfat (package dosfstools) is not installed";
  }
  if (!fs::exists("/dev/fuse")) {
    GTEST_SKIP() << "there is no /dev/fuse";
  }
  // The user mounts a file system of their own over a folder of theirs,
  // for everyone (where /etc/fuse.conf allows it), puts a profile in it,
  // then lets its server stop answering: every call on the mount would wait
  // for ever. (/dev/fuse may be root's alone, as on Debian's minimal
  // systems: the server is then started by root with the user's real id,
  // which the kernel records as the mount's user, as for a mount of the
  // user's own.)
  const fs::path home = make_folder("home", 0755, other_user);
  const fs::path image = home / "image";
  const fs::path point = home / "mnt";
  ASSERT_EQ(run_program("truncate", {"-s", "40M", image.string()}).exit_status, 0);
  ASSERT_EQ(
      run_program("sh", {"-c", "PATH=$PATH:/usr/sbin:/sbin exec mkfs.vfat -F 32 \"$0\"", image.string()}).exit_status,
      0);
  ASSERT_EQ(::chown(image.c_str(), other_user, other_user), 0);
  ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
  ASSERT_EQ(::chown(point.c_str(), other_user, other_user), 0);
  const std::string user = std::to_string(other_user);
  run_program("setpriv", {"--ruid=" + user, "--rgid=" + user, "--keep-groups", "fusefat", "-o", "rw+,allow_other",
                          image.string(), point.string()});
  const pid_t server = server_of(point);
  if (server <= 0 || read_bytes("/proc/self/mountinfo").find("user_id=" + user) == std::string::npos) {
    GTEST_SKIP() << "fusefat cannot mount here for another user";
  }
  write_bytes(point / "app.ini", "[S]\nk=old\n");
  ASSERT_EQ(::kill(server, SIGSTOP), 0);

  const ProgramRun write =
      run_program("timeout", {"-s", "KILL", "20", tool_under_test(), source, (point / "app.ini").string(), "S", "k"});
  const ProgramRun through = run_program(
      "timeout", {"-s", "KILL", "20", tool_under_test(), source, (point / "sub" / "app.ini").string(), "S", "k"});
  const ProgramRun read = run_program(
      "timeout", {"-s", "KILL", "20", tool_under_test(), (point / "app.ini").string(), file("out.ini"), "S", "k"});
  ::kill(server, SIGKILL);
  run_program("umount", {"-l", point.string()});
  EXPECT_EQ(write.out, expected_banner() + not_written("secret"));
  EXPECT_EQ(write.exit_status, 1);
  EXPECT_EQ(through.out, expected_banner() + not_written("secret"));
  EXPECT_EQ(through.exit_status, 1);
  EXPECT_EQ(read.out, expected_banner() + not_found_in_source);
  EXPECT_EQ(read.exit_status, 1);
}

// Who may read a file, beyond its mode: its ACL and every attribute, as
// getfacl and getfattr print them (the file's name left out).
struct AccessRecord {
  std::string acl;
  std::string attributes;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const AccessRecord&) const = default;
};

// Shows a record in failure messages.
void PrintTo(const AccessRecord& record, std::ostream* out) {
  *out << "acl {" << record.acl << "} attributes {" << record.attributes << "} owner " << record.owner << ":"
       << record.group << " mode " << std::oct << record.mode << std::dec;
}

// The access record of path.
AccessRecord access_of(const fs::path& path) {
  AccessRecord record;
  record.acl = run_program("getfacl", {"--omit-header", "--numeric", path.string()}).out;
  const std::string dump = run_program("getfattr", {"--dump", "--match=-", "--encoding=hex", path.string()}).out;
  record.attributes = dump.substr(dump.find('\n') + 1);  // after "# file: ..."
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  record.owner = info.st_uid;
  record.group = info.st_gid;
  record.mode = info.st_mode & 07777;
  return record;
}

class WriteAttacksOnAccess : public WriteAttacks {
 protected:
  // Makes dest a 0640 root:adm file that grants other_user read access by
  // its ACL only, with a user and a security attribute; skips the test
  // where the file system or the machine cannot (the caller then returns).
  static void restrict_access(const fs::path& dest) {
    for (const auto& [program, package] : {std::pair{"setfacl", "acl"}, std::pair{"setfattr", "attr"}}) {
      if (const std::string reason = program_missing(program, package); !reason.empty()) {
        GTEST_SKIP() << reason;
      }
    }
    ASSERT_EQ(::chown(dest.c_str(), 0, 4), 0);
    ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);
    if (run_program("setfacl", {"-m", "u:" + std::to_string(other_user) + ":r,g::-,m::r", dest.string()}).exit_status !=
        0) {
      GTEST_SKIP() << "the scratch folder's file system has no ACLs";
    }
    ASSERT_EQ(run_program("setfattr", {"-n", "user.vexlo-note", "-v", "kept", dest.string()}).exit_status, 0);
    ASSERT_EQ(run_program("setfattr", {"-n", "security.vexlo-label", "-v", "kept", dest.string()}).exit_status, 0);
  }
};

TEST_F(WriteAttacksOnAccess, TheReplacementKeepsTheAclAndEveryAttribute) {
  if (const std::string reason = other_user_missing(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const fs::path dest = file("app.ini");
  write_bytes(dest, "[S]\nk=old\n");
  restrict_access(dest);
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  const AccessRecord before = access_of(dest);
  ASSERT_NE(before.acl.find("user:" + std::to_string(other_user) + ":r--"), std::string::npos) << before.acl;
  ASSERT_NE(before.attributes.find("security.vexlo-label"), std::string::npos) << before.attributes;
  const ino_t inode = inode_of(dest);

  const ProgramRun run = copy_to(dest);
  EXPECT_EQ(run.out, expected_banner() + written("secret"));
  EXPECT_NE(inode_of(dest), inode) << "replaced, not edited in place";
  EXPECT_EQ(access_of(dest), before);
  // The ACL still works as it did: the other user may read, no more.
  EXPECT_EQ(run_as_other_user("cat", {dest.string()}).out, "[S]\nk=secret\n");
}

TEST_F(WriteAttacksOnAccess, TheTemporaryFileIsNeverMoreOpenThanTheOldFile) {
  const fs::path dest = file("app.ini");
  write_bytes(dest, attacker_profile(60'000'000));
  restrict_access(dest);
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  const AccessRecord before = access_of(dest);

  // Freeze the tool once its temporary file holds data, and look at it.
  const pid_t child = start_program(tool_under_test(), {source, dest.string(), "S", "k"});
  ASSERT_GT(child, 0);
  fs::path temp;
  for (const auto give_up = std::chrono::steady_clock::now() + 20s;
       temp.empty() && still_running(child) && std::chrono::steady_clock::now() < give_up;) {
    for (const std::string& name : temporary_files(folder)) {
      std::error_code ignored;
      if (fs::file_size(folder / name, ignored) > 0) {
        temp = folder / name;
      }
    }
    std::this_thread::sleep_for(100us);
  }
  ::kill(child, SIGSTOP);
  ASSERT_FALSE(temp.empty()) << "the tool ended before its temporary file was seen";
  AccessRecord seen = access_of(temp);
  ::kill(child, SIGCONT);
  const int status = wait_for_program(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(seen, before);
}

}  // namespace
}  // namespace vexlo::testing
