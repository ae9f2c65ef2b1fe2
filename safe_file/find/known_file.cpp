#include "safe_file/find/known_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "safe_file/find/mount_server.h"

namespace vexlo::safe_file {

namespace {

// Lookups of a path whose name changed between the look and the open
// before a read gives up: each one means another writer renamed a file in.
constexpr int max_looks = 10000;

// True when `a` and `b` describe the same file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens with `flags` the object that `reference` (an O_PATH descriptor of
// `name` in `folder`) refers to.
system::UniqueFd reopen(int reference, int folder, const std::string& name, int flags) {
  const std::string through_proc = "/proc/self/fd/" + std::to_string(reference);
  system::UniqueFd fd(::open(through_proc.c_str(), flags));
  if (!fd.is_open() && renamed_over_since(errno)) {
    fd.reset(::openat(folder, name.c_str(), flags | O_NOFOLLOW));
  }
  return fd;
}

}  // namespace

FileStatus open_known_file(int folder, const std::string& name, int access, system::UniqueFd& fd) {
  const system::UniqueFd reference(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat known = {};
  if (!reference.is_open()) {
    return errno == ENOENT ? FileStatus::missing : FileStatus::failed;
  }
  // A mount another user serves may have been put over the name since the
  // path was looked up: nothing is asked of it (mount_server.h).
  MountsSeen mounts;
  if (served_by_another_user(folder, ::geteuid(), mounts) ||
      served_by_another_user(reference.get(), ::geteuid(), mounts)) {
    return FileStatus::failed;
  }
  if (::fstat(reference.get(), &known) != 0) {
    return renamed_over_since(errno) ? FileStatus::look_again : FileStatus::failed;
  }
  if (S_ISLNK(known.st_mode)) {
    return FileStatus::look_again;
  }
  if (!S_ISREG(known.st_mode)) {
    return FileStatus::failed;
  }
  // O_NONBLOCK and O_NOCTTY in case a swap since the look made it a FIFO or
  // a terminal after all (only where /proc is missing); cleared once it is
  // known to be the same regular file.
  system::UniqueFd opened = reopen(reference.get(), folder, name, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!opened.is_open()) {
    // Gone since the look (a writer renamed a new file over it: some file
    // systems then cannot open the old one again), or a link now.
    return renamed_over_since(errno) || errno == ELOOP ? FileStatus::look_again : FileStatus::failed;
  }
  struct stat now = {};
  if (::fstat(opened.get(), &now) != 0) {
    return renamed_over_since(errno) ? FileStatus::look_again : FileStatus::failed;
  }
  if (!same_file(now, known)) {
    return FileStatus::look_again;  // another file has the name now
  }
  if (::fcntl(opened.get(), F_SETFL, 0) != 0) {
    return FileStatus::failed;
  }
  fd = std::move(opened);
  return FileStatus::done;
}

bool renamed_over_since(int error) { return error == ENOENT || error == ESTALE; }

bool owned_as_bound(const Destination& dest, const struct stat& file) {
  return dest.owner_bound == static_cast<uid_t>(-1) || file.st_uid == dest.owner_bound;
}

system::UniqueFd open_regular_at(const Destination& dest) {
  system::UniqueFd fd;
  struct stat file = {};
  if (open_known_file(dest.folder_fd.get(), dest.name, O_RDONLY, fd) != FileStatus::done ||
      ::fstat(fd.get(), &file) != 0 || !owned_as_bound(dest, file)) {
    return {};
  }
  return fd;
}

system::UniqueFd open_regular_for_reading(const std::string& path) {
  const StickyFolderRules rules = read_sticky_folder_rules();
  for (int look = 0; look < max_looks; ++look) {
    Destination where;
    if (!resolve_destination(path, rules, where)) {
      return {};
    }
    system::UniqueFd fd;
    const FileStatus opened = open_known_file(where.folder_fd.get(), where.name, O_RDONLY, fd);
    if (opened == FileStatus::look_again) {
      continue;
    }
    struct stat file = {};
    if (opened != FileStatus::done || ::fstat(fd.get(), &file) != 0 || !owned_as_bound(where, file)) {
      return {};
    }
    return fd;
  }
  return {};
}

}  // namespace vexlo::safe_file
