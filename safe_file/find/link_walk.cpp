#include "safe_file/find/link_walk.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace vexlo::safe_file {

namespace {

// Looks at a name that other writers keep renaming files onto before
// giving up (each look is cheap; the bound only stops a swap for ever).
constexpr int max_looks = 10000;

// As many links as the kernel itself follows before calling it a loop.
constexpr int max_links = 40;

// Link targets longer than this are not paths any system call would take.
constexpr std::size_t max_link_size = std::size_t{64} * 1024;

// Counts one more link followed; false when that makes a loop.
bool count_link(LinkWalk& walk) { return ++walk.links_followed <= max_links; }

// The next part of `path` from `at` on, moving `at` past it; "" at the end.
std::string next_part(const std::string& path, std::size_t& at) {
  while (at < path.size() && path[at] == '/') {
    ++at;
  }
  const std::size_t start = at;
  while (at < path.size() && path[at] != '/') {
    ++at;
  }
  return path.substr(start, at - start);
}

// Follows the link `name` in `folder` to the folder it names, if both rules
// allow it.
system::UniqueFd follow_folder_link(LinkWalk& walk, int folder, const std::string& name) {
  struct stat holder = {};
  SeenLink link;
  if (!look_at_link(walk, folder, name, holder, link)) {
    return {};
  }
  system::UniqueFd reached = open_folder_path(walk, folder, link.target);
  struct stat arrived = {};
  if (!reached.is_open() || ::fstat(reached.get(), &arrived) != 0 ||
      !link_stays_with_its_owner(holder, link.info, arrived.st_uid, walk.caller)) {
    return {};
  }
  return reached;
}

// Moves from the folder open on `current` up to its parent. Once a link
// has been followed, only where going up stays with one owner, or leaves a
// folder of root's or the caller's (link_walk.h).
system::UniqueFd go_up(LinkWalk& walk, int current) {
  system::UniqueFd parent(::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.is_open() || served_by_another_user(parent.get(), walk.caller, walk.mounts)) {
    return {};
  }
  if (walk.links_followed == 0) {
    return parent;
  }
  struct stat child = {};
  struct stat above = {};
  if (::fstat(current, &child) != 0 || ::fstat(parent.get(), &above) != 0 || !may_go_up(child, above, walk.caller)) {
    return {};
  }
  return parent;
}

// Moves from the folder open on `current` to its part `name`. The part is
// reached (O_PATH, which asks nothing of its file system) before it is
// looked at, so that a mount another user serves is refused unasked; a
// folder with O_DIRECTORY, which also mounts an automounted one.
system::UniqueFd step(LinkWalk& walk, int current, const std::string& name) {
  if (name == "..") {
    return go_up(walk, current);
  }
  system::UniqueFd part(::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (part.is_open()) {
    return served_by_another_user(part.get(), walk.caller, walk.mounts) ? system::UniqueFd() : std::move(part);
  }
  // Not a folder: a link to follow, or nothing to go through.
  struct stat info = {};
  if ((errno != ENOTDIR && errno != ELOOP) || look_at_name(walk, current, name, info) != NameLook::found ||
      !S_ISLNK(info.st_mode)) {
    return {};
  }
  return follow_folder_link(walk, current, name);
}

}  // namespace

uid_t owner_bound_by(const struct stat& folder, const struct stat& link, uid_t caller) {
  const auto untrusted = [caller](uid_t owner) { return owner != 0 && owner != caller; };
  if (untrusted(link.st_uid)) {
    return link.st_uid;
  }
  return untrusted(folder.st_uid) ? folder.st_uid : no_owner_bound;
}

bool link_stays_with_its_owner(const struct stat& folder, const struct stat& link, uid_t target_owner, uid_t caller) {
  const auto allowed = [caller, target_owner](uid_t owner) {
    return owner == 0 || owner == caller || owner == target_owner;
  };
  return allowed(folder.st_uid) && allowed(link.st_uid);
}

NameLook look_at_name(LinkWalk& walk, int folder, const std::string& name, struct stat& info) {
  for (int look = 0; look < max_looks; ++look) {
    const system::UniqueFd part(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!part.is_open()) {
      return errno == ENOENT ? NameLook::missing : NameLook::refused;
    }
    if (served_by_another_user(part.get(), walk.caller, walk.mounts)) {
      return NameLook::refused;
    }
    if (::fstat(part.get(), &info) == 0) {
      return NameLook::found;
    }
    if (errno != ENOENT) {
      return NameLook::refused;
    }
    // Through FUSE, a file another writer renamed a new one over since the
    // open answers so: look at the name again.
  }
  return NameLook::refused;
}

bool may_go_up(const struct stat& child, const struct stat& parent, uid_t caller) {
  return child.st_uid == 0 || child.st_uid == caller || child.st_uid == parent.st_uid;
}

bool look_at_link(LinkWalk& walk, int folder, const std::string& name, struct stat& holder, SeenLink& link) {
  if (!count_link(walk) || ::fstat(folder, &holder) != 0) {
    return false;
  }
  const system::UniqueFd fd(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.is_open() || ::fstat(fd.get(), &link.info) != 0 || !S_ISLNK(link.info.st_mode) ||
      !may_follow_link(walk.rules, holder, link.info, walk.caller)) {
    return false;
  }
  // Sized from the link's own stat, but never beyond what a path can be.
  const auto hint = static_cast<std::size_t>(link.info.st_size > 0 ? link.info.st_size : 255);
  std::vector<char> text((hint < max_link_size ? hint : max_link_size) + 1);
  for (;;) {
    const ssize_t got = ::readlinkat(fd.get(), "", text.data(), text.size());
    if (got < 0) {
      return false;
    }
    if (static_cast<std::size_t>(got) < text.size()) {
      link.target.assign(text.data(), static_cast<std::size_t>(got));
      return !link.target.empty();
    }
    if (text.size() > max_link_size) {
      return false;
    }
    text.resize(text.size() * 2);
  }
}

system::UniqueFd open_folder_path(LinkWalk& walk, int base, const std::string& path) {
  const bool from_root = !path.empty() && path[0] == '/';
  system::UniqueFd current(::openat(base, from_root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.is_open() && served_by_another_user(current.get(), walk.caller, walk.mounts)) {
    return {};
  }
  std::size_t at = 0;
  while (current.is_open()) {
    const std::string name = next_part(path, at);
    if (name.empty()) {
      return current;
    }
    if (name != ".") {
      current = step(walk, current.get(), name);
    }
  }
  return current;
}

}  // namespace vexlo::safe_file
