#include "safe_file/locked_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

#include "safe_file/lock_wait.h"

namespace vexlo::safe_file {

namespace {

// Replacements by other writers we wait out before giving up; each one means
// another writer finished, so this is only reached under a storm of writes.
constexpr int max_lock_attempts = 100000;

// True when `a` and `b` describe the same file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What a look at the name, and an open of what it names, came to.
enum class Opened { open, missing, now_a_link, refused };

// Opens dest.name for writing, if it is a regular file this user may write.
Opened open_for_writing(const Destination& dest, const StickyFolderRules& rules, system::UniqueFd& fd) {
  // Look before opening: opening a device or FIFO can itself have effects.
  struct stat named {};
  if (::fstatat(dest.folder_fd.get(), dest.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Opened::missing : Opened::refused;
  }
  if (S_ISLNK(named.st_mode)) {
    return Opened::now_a_link;
  }
  if (!S_ISREG(named.st_mode)) {
    return Opened::refused;
  }
  // O_RDWR asks the system whether this user may write the file itself; a
  // read-only file is refused even when its folder would allow replacing
  // it. O_NOFOLLOW, O_NONBLOCK and O_NOCTTY guard against a swap to a link,
  // a FIFO or a terminal since the look above.
  fd.reset(::openat(dest.folder_fd.get(), dest.name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.is_open()) {
    if (errno == ENOENT) {
      return Opened::missing;
    }
    return errno == ELOOP ? Opened::now_a_link : Opened::refused;
  }
  struct stat opened {};
  struct stat folder {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || ::fstat(dest.folder_fd.get(), &folder) != 0 ||
      !may_write_existing(rules, folder, opened, ::geteuid()) || ::fcntl(fd.get(), F_SETFL, 0) != 0) {
    fd.reset();
    return Opened::refused;
  }
  return Opened::open;
}

}  // namespace

bool lock_folder(Destination& dest, std::chrono::steady_clock::time_point deadline) {
  if (!dest.folder_readable) {
    return true;  // a reference to a folder (O_PATH) cannot be locked
  }
  switch (lock_before(dest.folder_fd.get(), deadline)) {
    case LockWait::locked:
      dest.folder_locked = true;
      return true;
    case LockWait::failed:
      return true;
    case LockWait::timed_out:
      break;
  }
  return false;
}

bool still_named(const Destination& dest, const struct stat& held) {
  struct stat named {};
  return ::fstatat(dest.folder_fd.get(), dest.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, held);
}

FileStatus create_locked(const Destination& dest, std::chrono::steady_clock::time_point deadline, LockedFile& file) {
  system::UniqueFd fd(::openat(dest.folder_fd.get(), dest.name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode));
  if (!fd.is_open()) {
    return errno == EEXIST ? FileStatus::look_again : FileStatus::failed;
  }
  if (lock_before(fd.get(), deadline) != LockWait::locked || ::fstat(fd.get(), &file.info) != 0) {
    // Not ours to edit after all: take the name back, unless another writer
    // has filled the file meanwhile.
    // Closed first: SMB removes no file held open.
    struct stat now {};
    const bool empty = ::fstat(fd.get(), &now) == 0 && now.st_size == 0;
    fd.reset();
    if (empty && still_named(dest, now)) {
      ::unlinkat(dest.folder_fd.get(), dest.name.c_str(), 0);
    }
    return FileStatus::failed;
  }
  if (!still_named(dest, file.info)) {
    return FileStatus::look_again;  // another writer replaced it while we waited: look again
  }
  file.fd = std::move(fd);
  return FileStatus::done;
}

FileStatus open_locked(const Destination& dest, const StickyFolderRules& rules,
                       std::chrono::steady_clock::time_point deadline, LockedFile& file) {
  for (int attempt = 0; attempt < max_lock_attempts; ++attempt) {
    system::UniqueFd fd;
    switch (open_for_writing(dest, rules, fd)) {
      case Opened::open:
        break;
      case Opened::missing:
        return FileStatus::missing;
      case Opened::now_a_link:
        return FileStatus::look_again;
      case Opened::refused:
        return FileStatus::failed;
    }
    if (lock_before(fd.get(), deadline) != LockWait::locked || ::fstat(fd.get(), &file.info) != 0) {
      return FileStatus::failed;
    }
    if (still_named(dest, file.info)) {
      file.fd = std::move(fd);
      return FileStatus::done;
    }
    // Another writer replaced the file while we waited: start over on the new one.
  }
  return FileStatus::failed;
}

}  // namespace vexlo::safe_file
