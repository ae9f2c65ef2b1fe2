#include "safe_file/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "safe_file/file_identity.h"
#include "safe_file/temporary_file.h"
#include "system/file_blocks.h"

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
  if (!system::write_all(temp_fd, edit.insert.data(), edit.insert.size(), system::at_file_offset,
                         system::OnSignal::stop)) {
    return false;
  }
  return old_fd < 0 || system::copy_range(old_fd, temp_fd, edit.resume_at, system::to_end, block);
}

// Puts the old content, still open on old.fd, back over dest.name after the
// new file could not be made durable. Renamed into place like the new one,
// and never given up for a signal: the destination must be what it was.
void put_back(const Destination& dest, const LockedFile& old, const FileIdentity& identity, std::vector<char>& block) {
  TemporaryFile temp;
  if (!create_temporary(dest.folder_fd, 0600, temp)) {
    return;
  }
  if (!give_identity(temp.fd, identity) || !system::copy_range(old.fd, temp.fd, 0, system::to_end, block) ||
      ::fsync(temp.fd) != 0 || ::renameat(dest.folder_fd, temp.name, dest.folder_fd, dest.name.c_str()) != 0) {
    discard_temporary(dest.folder_fd, temp);
    return;
  }
  static_cast<void>(flush_folder(dest, temp.fd));
  close_temporary(temp);
}

// How giving the new file its name went.
enum class Naming { named, taken, cannot, failed };

// Gives the finished temporary file the destination's name only if that
// name is free.
Naming name_if_free(const Destination& dest, TemporaryFile& temp) {
  const int folder = dest.folder_fd;
  if (::renameat2(folder, temp.name, folder, dest.name.c_str(), RENAME_NOREPLACE) == 0) {
    return Naming::named;
  }
  if (errno == EEXIST) {
    return Naming::taken;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return Naming::failed;
  }
  // A file system without no-replace renames: a hard link is just as
  // exclusive, and the temporary name is dropped afterwards.
  if (::linkat(folder, temp.name, folder, dest.name.c_str(), 0) != 0) {
    return errno == EEXIST ? Naming::taken : cannot_link(errno) ? Naming::cannot : Naming::failed;
  }
  if (::unlinkat(folder, temp.name, 0) != 0) {
    // Two names for the new file: take the new one back, so that nothing
    // but the temporary file (removed by the caller) is left.
    ::unlinkat(folder, dest.name.c_str(), 0);
    return Naming::failed;
  }
  return Naming::named;
}

}  // namespace

ReplaceStatus replace_with_edit(const Destination& dest, const LockedFile& old, const system::Splice& edit) {
  if (dest.folder_keeps_names) {
    return ReplaceStatus::in_place_only;
  }
  // Everything that allocates comes before the temporary file exists.
  FileIdentity identity;
  std::vector<char> block(system::copy_block_size);
  if (!read_identity(old.fd, old.info, identity)) {
    return ReplaceStatus::failed;
  }
  TemporaryFile temp;
  if (!create_temporary(dest.folder_fd, 0600, temp)) {
    return refusal_to_rename(errno) ? ReplaceStatus::in_place_only : ReplaceStatus::failed;
  }
  if (!give_identity(temp.fd, identity) || !fill_temp(temp.fd, old.fd, edit, block) || !ready_to_rename(temp)) {
    discard_temporary(dest.folder_fd, temp);
    return ReplaceStatus::failed;
  }
  if (::renameat(dest.folder_fd, temp.name, dest.folder_fd, dest.name.c_str()) != 0) {
    discard_temporary(dest.folder_fd, temp);
    return refusal_to_rename(errno) ? ReplaceStatus::in_place_only : ReplaceStatus::failed;
  }
  const bool flushed = flush_folder(dest, temp.fd);
  close_temporary(temp);
  if (!flushed) {
    put_back(dest, old, identity, block);
    return ReplaceStatus::failed;
  }
  return ReplaceStatus::replaced;
}

CreateStatus create_with_edit(const Destination& dest, const system::Splice& edit) {
  std::vector<char> block;
  TemporaryFile temp;
  if (!create_temporary(dest.folder_fd, new_file_mode, temp)) {
    return CreateStatus::failed;
  }
  if (!fill_temp(temp.fd, -1, edit, block) || !ready_to_rename(temp)) {
    discard_temporary(dest.folder_fd, temp);
    return CreateStatus::failed;
  }
  switch (name_if_free(dest, temp)) {
    case Naming::named:
      break;
    case Naming::taken:
      discard_temporary(dest.folder_fd, temp);
      return CreateStatus::taken;
    case Naming::cannot:
      discard_temporary(dest.folder_fd, temp);
      return CreateStatus::in_place_only;
    case Naming::failed:
      discard_temporary(dest.folder_fd, temp);
      return CreateStatus::failed;
  }
  const bool flushed = flush_folder(dest, temp.fd);
  close_temporary(temp);
  if (!flushed) {
    ::unlinkat(dest.folder_fd, dest.name.c_str(), 0);  // not known to be on disk: as if never made
    return CreateStatus::failed;
  }
  return CreateStatus::created;
}

}  // namespace vexlo::safe_file
