// The kernel's rules for links and files in sticky folders, as a table.

#include "safe_file/sticky_folder_rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo::testing {
namespace {

using safe_file::StickyFolderRules;

// Three distinct uids, so that the caller's own entry and the folder owner's entry can be told
// apart from another user's.
constexpr uid_t caller = 1000;
constexpr uid_t folder_owner = 2000;
constexpr uid_t stranger = 3000;

// A stat with just a mode and an owner.
struct stat status(mode_t mode, uid_t owner) {
  // Value-initialized, so each field except the mode and the owner is zero.
  struct stat info {};
  info.st_mode = mode;
  info.st_uid = owner;
  return info;
}

// One row of a table: the sysctl setting, the folder's mode, who owns the entry, and whether the
// caller must be allowed.
struct RuleCase {
  std::string name;
  int setting;
  mode_t folder_mode;
  uid_t owner;  // of the link or the file
  bool allowed;
};

// Every row puts an entry owned by c.owner in a folder owned by folder_owner. With the setting on,
// the only refused row is a stranger's link in a folder that is both sticky and world-writable.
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
    // Names the failing row in the test output.
    SCOPED_TRACE(c.name);
    StickyFolderRules rules;
    // Only the field under test is set from the row.
    rules.protected_symlinks = c.setting;
    EXPECT_EQ(
        safe_file::may_follow_link(rules, status(c.folder_mode, folder_owner), status(S_IFLNK | 0777, c.owner), caller),
        c.allowed);
  }
}

// Setting 2 also refuses a stranger's file in a group-writable sticky folder (01770), which
// setting 1 allows. A sticky folder writable by its owner alone (01755) is still allowed under
// setting 2.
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

}  // namespace
}  // namespace vexlo::testing
