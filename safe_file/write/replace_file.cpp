#include "safe_file/write/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "safe_file/find/file_system_type.h"
#include "safe_file/write/file_identity.h"
#include "safe_file/write/temporary_file.h"
#include "system/file_blocks.h"
#include "system/write_signals.h"

namespace vexlo::safe_file {

namespace {

// A refusal to add or replace a name that an edit in place gets around: a
// read-only folder, a sticky one (another user's file), or a file system
// that will not rename over a file held open (SMB).
bool refusal_to_rename(int error) { return error == EACCES || error == EPERM || error == EBUSY; }

// A file system that has no hard links (FAT, exFAT, SMB).
bool cannot_link(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// Fills the temporary file with the edited content.
bool fill_temp(int temp_fd, int old_fd, const system::Splice& edit, std::vector<char>& block) {
  if (old_fd >= 0 && !system::copy_range(old_fd, temp_fd, 0, edit.keep_until, block)) {
    return false;
  }
  if (!system::write_inserted(temp_fd, edit, system::at_file_offset)) {
    return false;
  }
  return old_fd < 0 || system::copy_range(old_fd, temp_fd, edit.resume_at, system::to_end, block);
}

// Puts the old content, still open on old.fd, back over dest.name after the
// new file could not be made durable. Renamed into place like the new one,
// and never given up for a signal: the destination must be what it was.
void put_back(const Destination& dest, const LockedFile& old, const FileIdentity& identity, std::vector<char>& block) {
  const system::BlockedSignals blocked;
  TemporaryFile temp;
  if (!create_temporary(dest.folder_fd.get(), 0600, temp)) {
    return;
  }
  const int folder = dest.folder_fd.get();
  if (!give_identity(temp.fd.get(), identity) ||
      !system::copy_range(old.fd.get(), temp.fd.get(), 0, system::to_end, block) ||
      !give_privileges(temp.fd.get(), old.fd.get(), identity) || ::fsync(temp.fd.get()) != 0 ||
      ::renameat(folder, temp.name, folder, dest.name.c_str()) != 0) {
    return;
  }
  renamed(temp);
  static_cast<void>(flush_folder(dest, temp.fd.get()));
}

// How far apart a rename that SMB finds busy is tried again once this
// writer's own descriptor is closed: short, so that a gap between two
// readers' opens is not missed.
constexpr long busy_pause_nanoseconds = 5'000'000;

// What a link to the destination's name that failed with `error` means.
FileStatus link_failure(int error) {
  if (error == EEXIST) {
    return FileStatus::look_again;
  }
  return cannot_link(error) ? FileStatus::in_place_only : FileStatus::failed;
}

// Gives the finished temporary file the destination's name only if that
// name is free: `done`, `look_again` (taken), `in_place_only` (no way to
// name a file exclusively here) or `failed`.
FileStatus name_if_free(const Destination& dest, TemporaryFile& temp) {
  const int folder = dest.folder_fd.get();
  if (::renameat2(folder, temp.name, folder, dest.name.c_str(), RENAME_NOREPLACE) == 0) {
    renamed(temp);
    return FileStatus::done;
  }
  if (errno == EEXIST) {
    return FileStatus::look_again;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return FileStatus::failed;
  }
  // A file system without no-replace renames: a hard link is just as
  // exclusive, and the temporary name is dropped afterwards.
  if (::linkat(folder, temp.name, folder, dest.name.c_str(), 0) != 0) {
    return link_failure(errno);
  }
  if (::unlinkat(folder, temp.name, 0) != 0) {
    // Two names for the new file: take the new one back, so that nothing
    // but the temporary file (removed at its end) is left.
    ::unlinkat(folder, dest.name.c_str(), 0);
    return FileStatus::failed;
  }
  renamed(temp);
  return FileStatus::done;
}

// Gives the finished temporary file the destination's name where a rename
// over a name held open may delete that file (renaming_over_may_delete()):
// the old file is renamed aside onto a temporary name, the new one takes
// the destination's name while it is free, and the old one is removed, so
// that neither rename replaces anything. The name is missing between the
// two; every writer of ours on this machine holds the folder's lock, so
// none looks then, and terminating signals wait until both are done. A
// second rename that fails puts the old file back. The old file may be
// held open by others, who keep reading it; one that is held open without
// leave to rename it (busy) is tried again until the deadline, then the
// write fails with nothing changed. So is an EIO, which Linux 6.12's
// client gets from Samba (STATUS_INTERNAL_ERROR) at times when another
// machine holds the file open: a rename that failed has changed nothing,
// and one tried again may succeed. On success the old file is closed.
bool replace_in_two_steps(const Destination& dest, TemporaryFile& temp, LockedFile& old) {
  const int folder = dest.folder_fd.get();
  char aside[temporary_name_size] = {};
  for (;;) {
    {
      const system::BlockedSignals blocked;
      if (rename_aside(folder, dest.name.c_str(), aside)) {
        if (::renameat2(folder, temp.name, folder, dest.name.c_str(), RENAME_NOREPLACE) != 0) {
          const int error = errno;
          ::renameat2(folder, aside, folder, dest.name.c_str(), RENAME_NOREPLACE);
          errno = error;
          return false;
        }
        old.fd.reset();
        ::unlinkat(folder, aside, 0);  // should it stay, a .vexlo-* file holding the old content
        return true;
      }
    }
    if (errno != EBUSY && errno != EIO) {
      return false;
    }
    if (std::chrono::steady_clock::now() >= old.deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    const timespec pause{0, busy_pause_nanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

// Renames the finished temporary file over the destination's name: see
// replace_with_edit() for a file SMB says is busy.
bool rename_over(const Destination& dest, TemporaryFile& temp, LockedFile& old) {
  const int folder = dest.folder_fd.get();
  if (renaming_over_may_delete(file_system_type(old.info.st_dev))) {
    return replace_in_two_steps(dest, temp, old);
  }
  if (::renameat(folder, temp.name, folder, dest.name.c_str()) == 0) {
    return true;
  }
  const int error = errno;
  if (error != EBUSY || !dest.folder_locked || !renames_only_closed_files(file_system_type(old.info.st_dev))) {
    errno = error;  // the caller tells a refusal from a failure by it
    return false;
  }
  // Both files are closed (the temporary one is flushed already, and its
  // name stays its own until renamed); the folder's lock, which every writer
  // here waits for, keeps the others out. Through FUSE a close reaches the
  // server a moment after close() returns, and a reader may hold the file
  // open: a busy answer is tried again until the deadline.
  old.fd.reset();
  temp.fd.reset();
  do {
    const timespec pause{0, busy_pause_nanoseconds};
    ::nanosleep(&pause, nullptr);
    if (::renameat(folder, temp.name, folder, dest.name.c_str()) == 0) {
      return true;
    }
  } while (errno == EBUSY && std::chrono::steady_clock::now() < old.deadline);
  return false;
}

}  // namespace

FileStatus replace_with_edit(const Destination& dest, LockedFile& old, const system::Splice& edit) {
  if (dest.folder_keeps_names) {
    return FileStatus::in_place_only;
  }
  FileIdentity identity;
  std::vector<char> block(system::copy_block_size);
  if (!read_identity(old.fd.get(), old.info, identity)) {
    return FileStatus::failed;
  }
  const int folder = dest.folder_fd.get();
  TemporaryFile temp;  // removed at its end unless renamed
  if (!create_temporary(folder, 0600, temp)) {
    return refusal_to_rename(errno) ? FileStatus::in_place_only : FileStatus::failed;
  }
  if (!give_identity(temp.fd.get(), identity) || !fill_temp(temp.fd.get(), old.fd.get(), edit, block)) {
    return FileStatus::failed;
  }
  if (!reads_as_when_locked(old)) {
    return FileStatus::look_again;  // what was copied may not be what was read
  }
  if (!give_privileges(temp.fd.get(), old.fd.get(), identity) || !ready_to_rename(temp)) {
    return FileStatus::failed;
  }
  if (!rename_over(dest, temp, old)) {
    // In place needs the old file still open.
    return refusal_to_rename(errno) && old.fd.is_open() ? FileStatus::in_place_only : FileStatus::failed;
  }
  renamed(temp);
  if (!flush_folder(dest, temp.fd.get())) {
    temp.fd.reset();  // SMB renames nothing over a file held open
    if (old.fd.is_open()) {
      put_back(dest, old, identity, block);
    }
    return FileStatus::failed;
  }
  return FileStatus::done;
}

FileStatus create_with_edit(const Destination& dest, const system::Splice& edit) {
  std::vector<char> block;
  TemporaryFile temp;  // removed at its end unless named
  if (!create_temporary(dest.folder_fd.get(), new_file_mode, temp)) {
    return FileStatus::failed;
  }
  if (!fill_temp(temp.fd.get(), -1, edit, block) || !ready_to_rename(temp)) {
    return FileStatus::failed;
  }
  const FileStatus named = name_if_free(dest, temp);
  if (named != FileStatus::done) {
    return named;
  }
  if (!flush_folder(dest, temp.fd.get())) {
    ::unlinkat(dest.folder_fd.get(), dest.name.c_str(), 0);  // not known to be on disk: as if never made
    return FileStatus::failed;
  }
  return FileStatus::done;
}

}  // namespace vexlo::safe_file
