#ifndef VEXLO_SAFE_FILE_FIND_LINK_WALK_H
#define VEXLO_SAFE_FILE_FIND_LINK_WALK_H

// Looking a path up one part at a time, so that the tool, not the kernel,
// decides about every symbolic link on the way. A link is followed only when
// both rules allow it:
//
//  - the kernel's own (fs.protected_symlinks, may_follow_link() in
//    sticky_folder_rules.h), applied here to every link followed, in the
//    middle of a path too;
//  - links never cross owners: a link that belongs to a user other than root
//    and the caller, or stands in a folder that belongs to one, leads only to
//    what that same user owns (its target, or for a missing target the
//    folder it would be created in). Otherwise a user could point a link in
//    a folder of their own at a file of root's, or at a name root would
//    create, and have root write it.
//
// And once a link has been followed, a `..` goes up only where it stays
// with one owner, or leaves a folder of root's or the caller's (systemd's
// rule for chasing paths safely): else a user's link could lead into a
// folder of that user's inside someone else's folder, and `..` climb from
// there into what the link could not have led to. A `..` before any link
// goes where the kernel takes it.
//
// Nothing is asked of a FUSE mount served by a user other than root and the
// caller: the walk refuses it as it reaches it (mount_server.h).
//
// At most 40 links are followed in all, as the kernel allows; a longer chain
// counts as a loop.

#include <sys/stat.h>
#include <sys/types.h>
#include <string>

#include "safe_file/find/mount_server.h"
#include "safe_file/find/sticky_folder_rules.h"
#include "system/unique_fd.h"

namespace vexlo::safe_file {

// One lookup's rules and how many links it has followed so far.
struct LinkWalk {
  StickyFolderRules rules;
  uid_t caller = 0;
  int links_followed = 0;  // once one is, `..` goes up only by may_go_up()
  MountsSeen mounts;
};

// Opens, as a reference (O_PATH), the folder that `path` names relative to
// the folder open on `base` (or AT_FDCWD); nothing is opened for reading.
// Nothing (a closed UniqueFd) when a part is missing or not a folder, this
// user may not search a folder on the way, or a link is refused or loops.
system::UniqueFd open_folder_path(LinkWalk& walk, int base, const std::string& path);

// Whether a link described by `link`, standing in the folder described by
// `folder`, may be followed to something owned by `target_owner` (the second
// rule above).
bool link_stays_with_its_owner(const struct stat& folder, const struct stat& link, uid_t target_owner, uid_t caller);

// What looking at one name in a folder found.
enum class NameLook { found, missing, refused };

// Looks at `name` in the folder open on `folder`, not following a link, into
// `info`: `refused` also when it lies on a mount another user serves (then
// nothing was asked of it).
NameLook look_at_name(LinkWalk& walk, int folder, const std::string& name, struct stat& info);

// Whether `..` may go up from the folder described by `child` to the one
// described by `parent`, once a link has been followed (the rule above).
bool may_go_up(const struct stat& child, const struct stat& parent, uid_t caller);

// No user bound (owner_bound_by()).
inline constexpr uid_t no_owner_bound = static_cast<uid_t>(-1);

// The user whose files alone a followed link may lead to: the owner of the
// link, or else of the folder holding it, when that is neither root nor the
// caller; no_owner_bound for root's or the caller's link in such a folder.
uid_t owner_bound_by(const struct stat& folder, const struct stat& link, uid_t caller);

// A link as one look saw it: its stat and its target come from one
// descriptor of it, so that a swap of the name between two looks cannot
// pair one link's owner with another link's target.
struct SeenLink {
  struct stat info = {};
  std::string target;
};

// Looks at the link `name` in the folder open on `folder` (described into
// `holder`) and counts it: false when it is not a link (any more), cannot
// be read, names nothing, makes a loop, or the kernel's rule forbids
// following it. The owner rule needs what it leads to: the caller asks
// link_stays_with_its_owner() once it knows.
bool look_at_link(LinkWalk& walk, int folder, const std::string& name, struct stat& holder, SeenLink& link);

}  // namespace vexlo::safe_file

#endif
