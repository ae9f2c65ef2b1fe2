/*
 * Reads the kernel's fs.protected_symlinks and fs.protected_regular settings and decides, from
 * stat results alone, whether a link in a folder may be followed or an existing file in it
 * written. read_sticky_folder_rules() fills the StickyFolderRules that both checks take.
 */
#include "safe_file/find/sticky_folder_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include "system/unique_fd.h"

namespace vexlo::safe_file {

namespace {

// One small number from a /proc/sys file, or `otherwise` when unreadable.
int read_setting(const char* path, int otherwise) {
  const system::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) {
    return otherwise;
  }
  char text[16] = {};
  const ssize_t got = ::read(fd.get(), text, sizeof text - 1);
  // Only the first character counts: "2\n" gives 2, while empty or non-digit text falls back to
  // `otherwise`.
  if (got <= 0 || text[0] < '0' || text[0] > '9') {
    return otherwise;
  }
  return text[0] - '0';
}

// A sticky folder that everyone may write to.
bool sticky_and_world_writable(const struct stat& folder) {
  return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// A sticky folder that its group may write to (but not everyone).
bool sticky_and_group_writable(const struct stat& folder) {
  return (folder.st_mode & (S_ISVTX | S_IWGRP)) == (S_ISVTX | S_IWGRP);
}

}  // namespace

StickyFolderRules read_sticky_folder_rules() {
  StickyFolderRules rules;
  rules.protected_symlinks = read_setting("/proc/sys/fs/protected_symlinks", 1);
  rules.protected_regular = read_setting("/proc/sys/fs/protected_regular", 1);
  return rules;
}

bool may_follow_link(const StickyFolderRules& rules, const struct stat& folder, const struct stat& link, uid_t caller) {
  if (rules.protected_symlinks == 0 || link.st_uid == caller) {
    return true;
  }
  // Only a sticky, world-writable folder restricts: a stranger's link in an 01777 folder owned by
  // someone else is refused.
  return !sticky_and_world_writable(folder) || link.st_uid == folder.st_uid;
}

bool may_write_existing(const StickyFolderRules& rules, const struct stat& folder, const struct stat& file,
                        uid_t caller) {
  if (rules.protected_regular == 0 || (folder.st_mode & S_ISVTX) == 0) {
    return true;
  }
  if (file.st_uid == folder.st_uid || file.st_uid == caller) {
    return true;
  }
  // A world-writable sticky folder refuses others' files under setting 1 or 2; a group-writable
  // one only under 2.
  if ((folder.st_mode & S_IWOTH) != 0) {
    return false;
  }
  return rules.protected_regular < 2 || !sticky_and_group_writable(folder);
}

}  // namespace vexlo::safe_file
