#include "profile/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "profile/file_blocks.h"
#include "profile/file_identity.h"
#include "profile/temporary_file.h"

namespace vexlo::profile {

namespace {

// The permission bits a new file is asked for; the umask or the folder's
// default ACL then decides, as for any program's new file.
constexpr mode_t new_file_mode = 0666;

// A permission problem with the folder itself rather than with the file.
bool folder_refuses(int error) { return error == EACCES || error == EPERM; }

// Fills the temporary file with the edited content.
bool fill_temp(int temp_fd, int old_fd, const ProfileEdit& edit, std::vector<char>& block) {
  if (old_fd >= 0 && !copy_range(old_fd, temp_fd, 0, edit.keep_until, block)) {
    return false;
  }
  if (!write_all(temp_fd, edit.insert.data(), edit.insert.size())) {
    return false;
  }
  return old_fd < 0 || copy_range(old_fd, temp_fd, edit.resume_at, to_end, block);
}

// Gives the finished temporary file the destination's name only if that
// name is free; errno is EEXIST when it is taken.
bool link_if_free(const Destination& dest, const TemporaryFile& temp) {
  const int folder = dest.folder_fd;
  if (::renameat2(folder, temp.name, folder, dest.name.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // A file system without no-replace renames: a hard link is just as
  // exclusive, and the temporary name is dropped afterwards.
  if (::linkat(folder, temp.name, folder, dest.name.c_str(), 0) != 0) {
    return false;
  }
  ::unlinkat(folder, temp.name, 0);
  return true;
}

}  // namespace

ReplaceStatus replace_with_edit(const Destination& dest, const LockedFile& old, const ProfileEdit& edit) {
  if (dest.folder_keeps_names) {
    return ReplaceStatus::folder_denied;
  }
  // Everything that allocates comes before the temporary file exists.
  FileIdentity identity;
  std::vector<char> block(copy_block_size);
  if (!read_identity(old.fd, identity)) {
    return ReplaceStatus::failed;
  }
  TemporaryFile temp;
  if (!create_temporary(dest.folder_fd, 0600, temp)) {
    return folder_refuses(errno) ? ReplaceStatus::folder_denied : ReplaceStatus::failed;
  }
  if (!give_identity(temp.fd, identity) || !fill_temp(temp.fd, old.fd, edit, block) || !ready_to_rename(temp)) {
    discard_temporary(dest.folder_fd, temp);
    return ReplaceStatus::failed;
  }
  if (::renameat(dest.folder_fd, temp.name, dest.folder_fd, dest.name.c_str()) != 0) {
    // A folder with the sticky bit refuses to replace another user's file.
    discard_temporary(dest.folder_fd, temp);
    return folder_refuses(errno) ? ReplaceStatus::folder_denied : ReplaceStatus::failed;
  }
  const bool flushed = flush_folder(dest, temp.fd);
  close_temporary(temp);
  return flushed ? ReplaceStatus::replaced : ReplaceStatus::failed;
}

CreateStatus create_with_edit(const Destination& dest, const ProfileEdit& edit) {
  std::vector<char> block;
  TemporaryFile temp;
  if (!create_temporary(dest.folder_fd, new_file_mode, temp)) {
    return CreateStatus::failed;
  }
  if (!fill_temp(temp.fd, -1, edit, block) || !ready_to_rename(temp)) {
    discard_temporary(dest.folder_fd, temp);
    return CreateStatus::failed;
  }
  if (!link_if_free(dest, temp)) {
    discard_temporary(dest.folder_fd, temp);
    return errno == EEXIST ? CreateStatus::taken : CreateStatus::failed;
  }
  const bool flushed = flush_folder(dest, temp.fd);
  close_temporary(temp);
  return flushed ? CreateStatus::created : CreateStatus::failed;
}

CreateStatus create_empty(const Destination& dest) {
  const int fd =
      ::openat(dest.folder_fd, dest.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode);
  if (fd < 0) {
    return errno == EEXIST ? CreateStatus::taken : CreateStatus::failed;
  }
  const bool flushed = ::fsync(fd) == 0 && flush_folder(dest, fd);
  ::close(fd);
  return flushed ? CreateStatus::created : CreateStatus::failed;
}

}  // namespace vexlo::profile
