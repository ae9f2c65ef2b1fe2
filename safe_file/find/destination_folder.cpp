#include "safe_file/find/destination_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

#include "safe_file/find/link_walk.h"

namespace vexlo::safe_file {

namespace {

// A path cut before its last part: the folder and the last part's name.
struct PathParts {
  std::string folder;  // "" when the path has no folder part
  std::string name;
};

// Splits a path at its last slash.
PathParts split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {"", path};
  }
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A last part that names a folder whatever is there.
bool names_a_folder(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// Moves dest to the folder `folder` names relative to `base`: opened for
// reading, or as a mere reference when this user may not read it. False
// when it cannot be reached (link_walk.h).
bool enter_folder(LinkWalk& walk, int base, const std::string& folder, Destination& dest) {
  system::UniqueFd reference = open_folder_path(walk, base, folder);
  if (!reference.is_open()) {
    return false;
  }
  system::UniqueFd readable(::openat(reference.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  dest.folder_readable = readable.is_open();
  if (!dest.folder_readable && errno != EACCES) {
    return false;
  }
  dest.folder_fd = dest.folder_readable ? std::move(readable) : std::move(reference);
  return true;
}

// True when the folder's names may be neither removed nor replaced.
bool keeps_its_names(const Destination& dest) {
  if (!dest.folder_readable) {
    return false;  // the flags cannot be asked for; a refusal will show it
  }
  int flags = 0;
  return ::ioctl(dest.folder_fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The owner of what dest.name leads to: the thing there (not followed), or
// for a missing name the folder it would be created in.
bool owner_of_target(LinkWalk& walk, const Destination& dest, uid_t& owner) {
  struct stat there = {};
  const NameLook look = look_at_name(walk, dest.folder_fd.get(), dest.name, there);
  if (look == NameLook::refused || (look == NameLook::missing && ::fstat(dest.folder_fd.get(), &there) != 0)) {
    return false;
  }
  owner = there.st_uid;
  return true;
}

// What one look at the name in the current folder found.
enum class Hop { arrived, followed, refused };

// Looks at dest.name: stays when it is not a link, moves dest to the link's
// target when both rules of link_walk.h allow it.
Hop follow_one_link(LinkWalk& walk, Destination& dest) {
  struct stat named = {};
  const NameLook look = look_at_name(walk, dest.folder_fd.get(), dest.name, named);
  if (look != NameLook::found) {
    return look == NameLook::missing ? Hop::arrived : Hop::refused;
  }
  if (!S_ISLNK(named.st_mode)) {
    return Hop::arrived;
  }
  struct stat folder = {};
  SeenLink link;
  if (!look_at_link(walk, dest.folder_fd.get(), dest.name, folder, link)) {
    return Hop::refused;
  }
  PathParts parts = split_path(link.target);
  if (names_a_folder(parts.name)) {
    return Hop::refused;
  }
  if (!parts.folder.empty() && !enter_folder(walk, dest.folder_fd.get(), parts.folder, dest)) {
    return Hop::refused;
  }
  dest.name = std::move(parts.name);
  uid_t owner = 0;
  if (!owner_of_target(walk, dest, owner) || !link_stays_with_its_owner(folder, link.info, owner, walk.caller)) {
    return Hop::refused;
  }
  // What is found at the name later must still be that user's.
  dest.owner_bound = owner_bound_by(folder, link.info, walk.caller);
  return Hop::followed;
}

}  // namespace

bool resolve_destination(const std::string& path, const StickyFolderRules& rules, Destination& dest) {
  PathParts parts = split_path(path);
  if (names_a_folder(parts.name)) {
    return false;
  }
  LinkWalk walk{rules, ::geteuid(), 0, {}};
  if (!enter_folder(walk, AT_FDCWD, parts.folder, dest)) {
    return false;
  }
  dest.name = std::move(parts.name);
  for (;;) {
    const Hop step = follow_one_link(walk, dest);
    if (step == Hop::arrived) {
      dest.folder_keeps_names = keeps_its_names(dest);
      return true;
    }
    if (step == Hop::refused) {
      break;
    }
  }
  dest.folder_fd.reset();
  return false;
}

bool flush_folder(const Destination& dest, int fd_on_same_file_system) {
  if (!dest.folder_readable) {
    return ::syncfs(fd_on_same_file_system) == 0;
  }
  // Some file systems cannot sync a folder (EINVAL); their renames are as
  // durable as they get without it.
  return ::fsync(dest.folder_fd.get()) == 0 || errno == EINVAL;
}

}  // namespace vexlo::safe_file
