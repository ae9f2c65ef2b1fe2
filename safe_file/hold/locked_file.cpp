#include "safe_file/hold/locked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "safe_file/find/file_system_type.h"
#include "safe_file/find/known_file.h"
#include "safe_file/hold/lock_wait.h"

namespace vexlo::safe_file {

namespace {

// True when `a` and `b` describe the same file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True on the file systems where a writer must not wait with the file open
// (locked_file.h).
bool needs_folder_lock(const std::string& type) {
  return renames_only_closed_files(type) || reopening_spoils_handles(type);
}

// Opens dest.name for writing, if it is a regular file this user may write:
// `done`, `missing`, `look_again` (the name changed) or `failed`. O_RDWR
// asks the system whether this user may write the file itself; a read-only
// file is refused even when its folder would allow replacing it.
FileStatus open_for_writing(const Destination& dest, const StickyFolderRules& rules, system::UniqueFd& fd) {
  const FileStatus opened = open_known_file(dest.folder_fd.get(), dest.name, O_RDWR, fd);
  if (opened != FileStatus::done) {
    return opened;
  }
  struct stat file = {};
  struct stat folder = {};
  if (::fstat(fd.get(), &file) != 0) {
    const bool renamed_over = renamed_over_since(errno);
    fd.reset();
    return renamed_over ? FileStatus::look_again : FileStatus::failed;
  }
  if (::fstat(dest.folder_fd.get(), &folder) != 0 || !may_write_existing(rules, folder, file, ::geteuid()) ||
      !owned_as_bound(dest, file)) {
    fd.reset();
    return FileStatus::failed;
  }
  return FileStatus::done;
}

// Reads the first bytes of the file open on fd into `head`; how many, or
// -1 when the read failed. No allocation: a created file's name must not be
// left behind by one that fails.
ssize_t read_head(int fd, FileHead& head) { return ::pread(fd, head.data(), head.size(), 0); }

// True when a head read through a descriptor cannot be trusted: on a file
// system whose descriptors go bad when the file is opened again, one that
// went bad before its first read reads as NUL bytes only, which FAT, having
// no holes, stores in no profile's head.
bool spoiled_head(const LockedFile& file) {
  const std::string_view head(file.head.data(), file.head_size);
  return !head.empty() && head.find_first_not_of('\0') == std::string_view::npos &&
         reopening_spoils_handles(file_system_type(file.info.st_dev));
}

// Waits for the lock of the file open on fd, then records what it is:
// `done`, `look_again` (another file has the name now, or the file cannot
// be read consistently) or `failed`.
FileStatus lock_and_look(const Destination& dest, std::chrono::steady_clock::time_point deadline, system::UniqueFd& fd,
                         LockedFile& file) {
  const LockScope scope = whole_file_locks_stop_reads(fd.get()) ? LockScope::past_the_end : LockScope::whole_file;
  const LockWait waited = lock_before(fd.get(), deadline, scope);
  if (waited != LockWait::locked) {
    return waited == LockWait::failed && renamed_over_since(errno) ? FileStatus::look_again : FileStatus::failed;
  }
  if (::fstat(fd.get(), &file.info) != 0) {
    return renamed_over_since(errno) ? FileStatus::look_again : FileStatus::failed;
  }
  const ssize_t got = read_head(fd.get(), file.head);
  if (got < 0) {
    return renamed_over_since(errno) ? FileStatus::look_again : FileStatus::failed;
  }
  file.head_size = static_cast<std::size_t>(got);
  if (!still_named(dest, file.info) || spoiled_head(file)) {
    return FileStatus::look_again;
  }
  file.fd = std::move(fd);
  file.deadline = deadline;
  return FileStatus::done;
}

}  // namespace

FileStatus lock_folder_if_needed(Destination& dest, std::chrono::steady_clock::time_point deadline) {
  struct stat folder = {};
  if (::fstat(dest.folder_fd.get(), &folder) != 0) {
    return FileStatus::failed;
  }
  if (!needs_folder_lock(file_system_type(folder.st_dev))) {
    return FileStatus::done;
  }
  // A reference to a folder (O_PATH) cannot be locked.
  if (!dest.folder_readable || lock_before(dest.folder_fd.get(), deadline) != LockWait::locked) {
    return FileStatus::failed;
  }
  dest.folder_locked = true;
  return FileStatus::done;
}

bool still_named(const Destination& dest, const struct stat& held) {
  const int folder = dest.folder_fd.get();
  if (names_known_only_by_opening(folder)) {
    // An open that fails (the client refuses one whose name now names
    // another file than the one it holds) counts as a changed name.
    system::UniqueFd named;
    struct stat now = {};
    return open_known_file(folder, dest.name, O_RDONLY, named) == FileStatus::done && ::fstat(named.get(), &now) == 0 &&
           same_file(now, held);
  }
  if (client_may_cache_names(folder)) {
    // Asked of the server: the folder's attributes first, so that a name
    // another machine changed since they were cached is looked up anew,
    // then the name itself (an ESTALE there makes the kernel look it up
    // again before it answers).
    struct statx asked = {};
    return ::statx(folder, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &asked) == 0 &&
           ::statx(folder, dest.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &asked) ==
               0 &&
           makedev(asked.stx_dev_major, asked.stx_dev_minor) == held.st_dev && asked.stx_ino == held.st_ino;
  }
  struct stat named = {};
  return ::fstatat(folder, dest.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, held);
}

bool reads_as_when_locked(const LockedFile& file) {
  FileHead now{};
  const ssize_t got = read_head(file.fd.get(), now);
  return got >= 0 && static_cast<std::size_t>(got) == file.head_size &&
         std::equal(now.begin(), now.begin() + got, file.head.begin());
}

FileStatus create_locked(const Destination& dest, std::chrono::steady_clock::time_point deadline, LockedFile& file) {
  system::UniqueFd fd(::openat(dest.folder_fd.get(), dest.name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode));
  if (!fd.is_open()) {
    return errno == EEXIST ? FileStatus::look_again : FileStatus::failed;
  }
  const FileStatus locked = lock_and_look(dest, deadline, fd, file);
  if (locked == FileStatus::failed && fd.is_open()) {
    // Not ours to edit after all: take the name back, unless another writer
    // has filled the file meanwhile. Closed first: SMB removes no file held
    // open.
    struct stat now = {};
    const bool empty = ::fstat(fd.get(), &now) == 0 && now.st_size == 0;
    fd.reset();
    if (empty && still_named(dest, now)) {
      ::unlinkat(dest.folder_fd.get(), dest.name.c_str(), 0);
    }
  }
  return locked;
}

FileStatus open_locked(const Destination& dest, const StickyFolderRules& rules,
                       std::chrono::steady_clock::time_point deadline, LockedFile& file) {
  system::UniqueFd fd;
  const FileStatus opened = open_for_writing(dest, rules, fd);
  if (opened != FileStatus::done) {
    return opened;
  }
  return lock_and_look(dest, deadline, fd, file);
}

}  // namespace vexlo::safe_file
