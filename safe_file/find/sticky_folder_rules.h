#ifndef VEXLO_SAFE_FILE_FIND_STICKY_FOLDER_RULES_H
#define VEXLO_SAFE_FILE_FIND_STICKY_FOLDER_RULES_H

// The kernel's protections for files in sticky folders that others may
// write to, such as /tmp. A write that resolves links itself and writes by
// rename instead of open(O_CREAT) must apply them itself, or another user
// could plant a link or a file there and have a privileged writer follow
// it or fill it.
//
// fs.protected_symlinks = 1: a symbolic link in a sticky, world-writable
//   folder is followed only when its owner is the follower or the folder's
//   owner. The kernel checks every link it follows at the end of a path,
//   not the links among the path's folders.
// fs.protected_regular = 1: an existing regular file in a sticky,
//   world-writable folder is not opened for creation unless its owner is
//   the caller or the folder's owner; = 2: group-writable sticky folders too.
//
// Pure functions on stat results, apart from reading the settings.

#include <sys/stat.h>
#include <sys/types.h>

namespace vexlo::safe_file {

struct StickyFolderRules {
  int protected_symlinks = 1;
  int protected_regular = 1;
};

// The running kernel's settings, from /proc/sys/fs. A setting that cannot
// be read counts as on (1), the safe side.
StickyFolderRules read_sticky_folder_rules();

// Whether the kernel would let `caller` follow the link described by `link`
// that stands in the folder described by `folder`.
bool may_follow_link(const StickyFolderRules& rules, const struct stat& folder, const struct stat& link, uid_t caller);

// Whether the kernel would let `caller` open the existing regular file
// `file` in `folder` for creation, that is, write what it chose into it.
bool may_write_existing(const StickyFolderRules& rules, const struct stat& folder, const struct stat& file,
                        uid_t caller);

}  // namespace vexlo::safe_file

#endif
