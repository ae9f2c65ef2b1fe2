#include "safe_file/destination_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace vexlo::safe_file {

namespace {

// As many links as the kernel itself follows before calling it a loop.
constexpr int max_link_hops = 40;

// Link targets longer than this are not paths any system call would take.
constexpr std::size_t max_link_size = std::size_t{64} * 1024;

// A path cut before its last part: the folder (with "/." appended, so that
// a link naming the folder is followed as the kernel follows a folder in the
// middle of a path) and the last part's name.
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
  return {path.substr(0, slash + 1) + ".", path.substr(slash + 1)};
}

// A last part that names a folder whatever is there.
bool names_a_folder(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// Opens `folder` relative to `base` for reading, or as a mere reference
// when this user may not read it; -1 when it cannot be opened at all.
int open_folder(int base, const std::string& folder, bool& readable) {
  const char* text = folder.empty() ? "." : folder.c_str();
  int fd = ::openat(base, text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  readable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(base, text, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return fd;
}

// True when the folder's names may be neither removed nor replaced.
bool keeps_its_names(const Destination& dest) {
  if (!dest.folder_readable) {
    return false;  // the flags cannot be asked for; a refusal will show it
  }
  int flags = 0;
  return ::ioctl(dest.folder_fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The target of the link `name` in `folder`; false when it cannot be read.
bool read_link(int folder, const std::string& name, off_t size_hint, std::string& target) {
  std::vector<char> text(static_cast<std::size_t>(size_hint > 0 ? size_hint : 255) + 1);
  for (;;) {
    const ssize_t got = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (got < 0) {
      return false;
    }
    if (static_cast<std::size_t>(got) < text.size()) {
      target.assign(text.data(), static_cast<std::size_t>(got));
      return true;
    }
    if (text.size() > max_link_size) {
      return false;
    }
    text.resize(text.size() * 2);
  }
}

// What one look at the name in the current folder found.
enum class Hop { arrived, followed, refused };

// Looks at dest.name: stays when it is not a link, moves dest to the link's
// target when the kernel would follow it.
Hop follow_one_link(const StickyFolderRules& rules, Destination& dest) {
  struct stat named {};
  if (::fstatat(dest.folder_fd.get(), dest.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Hop::arrived : Hop::refused;
  }
  if (!S_ISLNK(named.st_mode)) {
    return Hop::arrived;
  }
  struct stat folder {};
  std::string target;
  if (::fstat(dest.folder_fd.get(), &folder) != 0 || !may_follow_link(rules, folder, named, ::geteuid()) ||
      !read_link(dest.folder_fd.get(), dest.name, named.st_size, target) || target.empty()) {
    return Hop::refused;
  }
  PathParts parts = split_path(target);
  if (names_a_folder(parts.name)) {
    return Hop::refused;
  }
  if (!parts.folder.empty()) {
    bool readable = false;
    const int next = open_folder(dest.folder_fd.get(), parts.folder, readable);
    if (next < 0) {
      return Hop::refused;
    }
    dest.folder_fd.reset(next);
    dest.folder_readable = readable;
  }
  dest.name = std::move(parts.name);
  return Hop::followed;
}

}  // namespace

bool resolve_destination(const std::string& path, const StickyFolderRules& rules, Destination& dest) {
  PathParts parts = split_path(path);
  if (names_a_folder(parts.name)) {
    return false;
  }
  dest.folder_fd.reset(open_folder(AT_FDCWD, parts.folder, dest.folder_readable));
  if (!dest.folder_fd.is_open()) {
    return false;
  }
  dest.name = std::move(parts.name);
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    const Hop step = follow_one_link(rules, dest);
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
