// The kernel's rules for links and files in sticky folders: as a table, and
// compared with the running kernel's own answers under each setting.

#include "safe_file/find/sticky_folder_rules.h"

#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kernel_setting.h"
#include "testing/other_user.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using safe_file::StickyFolderRules;

constexpr uid_t caller = 1000;
constexpr uid_t folder_owner = 2000;
constexpr uid_t stranger = 3000;

// A stat with just a mode and an owner.
struct stat status(mode_t mode, uid_t owner) {
  struct stat info = {};
  info.st_mode = mode;
  info.st_uid = owner;
  return info;
}

struct RuleCase {
  std::string name;
  int setting;
  mode_t folder_mode;
  uid_t owner;  // of the link or the file
  bool allowed;
};

TEST(StickyFolderRules, LinksAreFollowedAsTheKernelFollowsThem) {
  const std::vector<RuleCase> cases = {
      {"stranger's link in /tmp", 1, S_IFDIR | 01777, stranger, false},
      {"own link in /tmp", 1, S_IFDIR | 01777, caller, true},
      {"folder owner's link in /tmp", 1, S_IFDIR | 01777, folder_owner, true},
      {"sticky but not world-writable", 1, S_IFDIR | 01775, stranger, true},
      {"world-writable but not sticky", 1, S_IFDIR | 0777, stranger, true},
      {"protection off", 0, S_IFDIR | 01777, stranger, true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    StickyFolderRules rules;
    rules.protected_symlinks = c.setting;
    EXPECT_EQ(
        safe_file::may_follow_link(rules, status(c.folder_mode, folder_owner), status(S_IFLNK | 0777, c.owner), caller),
        c.allowed);
  }
}

TEST(StickyFolderRules, OthersFilesInStickyFoldersAreNotWrittenAsTheKernelForbids) {
  const std::vector<RuleCase> cases = {
      {"stranger's file in /tmp", 1, S_IFDIR | 01777, stranger, false},
      {"own file in /tmp", 1, S_IFDIR | 01777, caller, true},
      {"folder owner's file in /tmp", 1, S_IFDIR | 01777, folder_owner, true},
      {"not sticky", 1, S_IFDIR | 0777, stranger, true},
      {"group-writable sticky, setting 1", 1, S_IFDIR | 01770, stranger, true},
      {"group-writable sticky, setting 2", 2, S_IFDIR | 01770, stranger, false},
      {"sticky, writable by its owner only, setting 2", 2, S_IFDIR | 01755, stranger, true},
      {"protection off", 0, S_IFDIR | 01777, stranger, true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    StickyFolderRules rules;
    rules.protected_regular = c.setting;
    EXPECT_EQ(safe_file::may_write_existing(rules, status(c.folder_mode, folder_owner), status(S_IFREG | 0600, c.owner),
                                            caller),
              c.allowed);
  }
}

// Folders and the files or links in them, made for real, to ask the running
// kernel what it allows root (the caller) under each setting, and the rules
// the same question. Every combination of a folder mode, the folder's owner
// and the entry's owner is asked.
class StickyFolderRulesAgainstTheKernel : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (const std::string reason = root_missing("giving folders, files and links to other owners"); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }

  // A folder, and the entry in it, as the kernel is asked about them.
  struct Placement {
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t entry_owner;
  };

  // Sticky or not; writable by everyone, by the group only, by neither.
  static std::vector<Placement> placements() {
    std::vector<Placement> made;
    for (const mode_t mode : {01777U, 01770U, 01730U, 01707U, 01755U, 0777U, 0770U}) {
      for (const uid_t folder_owner : {uid_t{0}, other_user}) {
        for (const uid_t entry_owner : {uid_t{0}, other_user, stranger_user}) {
          made.push_back({mode, folder_owner, entry_owner});
        }
      }
    }
    return made;
  }

  // A new folder for the placement; its entry is made by the caller first,
  // while the folder is still root's own and closed.
  [[nodiscard]] std::filesystem::path new_folder() {
    std::filesystem::path made = folder / ("f" + std::to_string(++folders_made));
    EXPECT_EQ(::mkdir(made.c_str(), 0700), 0) << made;
    return made;
  }

  // Gives the folder its placement's mode and owner, and returns its status.
  static struct stat settle_folder(const std::filesystem::path& made, const Placement& p) {
    EXPECT_EQ(::chown(made.c_str(), p.folder_owner, p.folder_owner), 0);
    EXPECT_EQ(::chmod(made.c_str(), p.folder_mode), 0);
    struct stat info = {};
    EXPECT_EQ(::stat(made.c_str(), &info), 0);
    return info;
  }

  static std::string describe(const Placement& p) {
    std::ostringstream text;
    text << "folder mode " << std::oct << p.folder_mode << std::dec << ", owner " << p.folder_owner << "; entry owner "
         << p.entry_owner;
    return text.str();
  }

  // Another owner again, neither root nor other_user.
  static constexpr uid_t stranger_user = 65533;

  int folders_made = 0;
};

TEST_F(StickyFolderRulesAgainstTheKernel, ExistingFilesAreOpenedForCreationAsTheKernelOpensThem) {
  // Setting 2 adds group-writable sticky folders to those of setting 1.
  std::map<int, int> refused;
  for (const int setting : {0, 1, 2}) {
    SCOPED_TRACE("fs.protected_regular = " + std::to_string(setting));
    KernelSetting changed;
    if (const std::string reason =
            kernel_setting_unchangeable(changed, "fs/protected_regular", std::to_string(setting));
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    const StickyFolderRules rules = safe_file::read_sticky_folder_rules();
    ASSERT_EQ(rules.protected_regular, setting) << "the rules read another setting than the kernel's";
    for (const Placement& p : placements()) {
      SCOPED_TRACE(describe(p));
      const std::filesystem::path made = new_folder();
      const std::filesystem::path existing = made / "app.ini";
      write_bytes(existing, "[S]\nk=v\n");
      ASSERT_EQ(::chown(existing.c_str(), p.entry_owner, p.entry_owner), 0);
      ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
      const struct stat folder_status = settle_folder(made, p);
      struct stat file_status = {};
      ASSERT_EQ(::stat(existing.c_str(), &file_status), 0);
      const bool kernel_opens = kernel_opens_for_creation(existing);
      EXPECT_EQ(safe_file::may_write_existing(rules, folder_status, file_status, ::geteuid()), kernel_opens);
      refused[setting] += kernel_opens ? 0 : 1;
      EXPECT_EQ(read_bytes(existing), "[S]\nk=v\n");
    }
  }
  // Each setting was in force: the comparison met refusals, and more of them
  // under 2 than under 1.
  EXPECT_EQ(refused[0], 0);
  EXPECT_GT(refused[1], 0);
  EXPECT_GT(refused[2], refused[1]);
}

TEST_F(StickyFolderRulesAgainstTheKernel, LinksAreFollowedAsTheKernelFollowsThem) {
  const std::filesystem::path target = folder / "target.ini";
  write_bytes(target, "[S]\nk=v\n");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  std::map<int, int> refused;
  for (const int setting : {0, 1}) {
    SCOPED_TRACE("fs.protected_symlinks = " + std::to_string(setting));
    KernelSetting changed;
    if (const std::string reason =
            kernel_setting_unchangeable(changed, "fs/protected_symlinks", std::to_string(setting));
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    const StickyFolderRules rules = safe_file::read_sticky_folder_rules();
    ASSERT_EQ(rules.protected_symlinks, setting) << "the rules read another setting than the kernel's";
    for (const Placement& p : placements()) {
      SCOPED_TRACE(describe(p));
      const std::filesystem::path made = new_folder();
      const std::filesystem::path link = made / "app.ini";
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), p.entry_owner, p.entry_owner), 0);
      const struct stat folder_status = settle_folder(made, p);
      struct stat link_status = {};
      ASSERT_EQ(::lstat(link.c_str(), &link_status), 0);
      const bool kernel_follows = kernel_follows_link(link);
      EXPECT_EQ(safe_file::may_follow_link(rules, folder_status, link_status, ::geteuid()), kernel_follows);
      refused[setting] += kernel_follows ? 0 : 1;
    }
  }
  EXPECT_EQ(refused[0], 0);
  EXPECT_GT(refused[1], 0);
  // The kernel takes no other value for this one: the rules need no case
  // for a setting of 2 (the attempt, were it taken, is put back).
  KernelSetting beyond;
  EXPECT_NE(kernel_setting_unchangeable(beyond, "fs/protected_symlinks", "2"), "");
}

}  // namespace
}  // namespace vexlo::testing
