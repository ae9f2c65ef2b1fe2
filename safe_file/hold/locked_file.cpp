#include "safe_file/hold/locked_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

#include "safe_file/find/known_file.h"
#include "safe_file/hold/lock_holders.h"
#include "safe_file/hold/lock_wait.h"

namespace vexlo::safe_file {

namespace {

// Tries again at once when the folder's lock was busy but no holder was
// listed, before pausing like for a writer.
constexpr int max_unlisted_retries = 3;

// Replacements by other writers we wait out before giving up; each one means
// another writer finished, so this is only reached under a storm of writes.
constexpr int max_lock_attempts = 100000;

// True when `a` and `b` describe the same file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens dest.name for writing, if it is a regular file this user may write:
// `done`, `missing`, `look_again` (now a link) or `failed`. O_RDWR asks the
// system whether this user may write the file itself; a read-only file is
// refused even when its folder would allow replacing it.
FileStatus open_for_writing(const Destination& dest, const StickyFolderRules& rules, system::UniqueFd& fd) {
  const FileStatus opened = open_known_file(dest.folder_fd.get(), dest.name, O_RDWR, fd);
  if (opened != FileStatus::done) {
    return opened;
  }
  struct stat file {};
  struct stat folder {};
  if (::fstat(fd.get(), &file) != 0 || ::fstat(dest.folder_fd.get(), &folder) != 0 ||
      !may_write_existing(rules, folder, file, ::geteuid()) || !owned_as_bound(dest, file)) {
    fd.reset();
    return FileStatus::failed;
  }
  return FileStatus::done;
}

}  // namespace

bool lock_folder(Destination& dest, std::chrono::steady_clock::time_point deadline) {
  struct stat folder {};
  if (!dest.folder_readable || ::fstat(dest.folder_fd.get(), &folder) != 0) {
    return true;  // a reference to a folder (O_PATH) cannot be locked
  }
  // Who may write the destination: root, this user, the folder's owner
  // (who may replace any name in it) and the file's.
  struct stat file {};
  const uid_t file_owner =
      ::fstatat(dest.folder_fd.get(), dest.name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 ? file.st_uid : 0;
  LockPauses pauses;
  int unlisted = 0;
  for (;;) {
    switch (try_lock(dest.folder_fd.get())) {
      case LockTry::locked:
        dest.folder_locked = true;
        return true;
      case LockTry::failed:
        return true;
      case LockTry::busy:
        break;
    }
    switch (holder_of_lock(dest.folder_fd.get(), {0, ::geteuid(), folder.st_uid, file_owner})) {
      case LockHolder::someone_else:
        return true;  // no writer holds it: the file's lock decides
      case LockHolder::none_listed:
        // Most often let go just now; else (no /proc) waited for, as a
        // writer's would be.
        if (++unlisted <= max_unlisted_retries) {
          continue;
        }
        break;
      case LockHolder::writer:
        break;
    }
    if (!pause_before(pauses, deadline)) {
      return false;
    }
  }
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
    const FileStatus opened = open_for_writing(dest, rules, fd);
    if (opened != FileStatus::done) {
      return opened;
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
