#include "safe_file/find/mount_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo::safe_file {

namespace {

// Closes a stdio file at the end of its owner.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// The mount id of the descriptor fd, from its fdinfo entry; -1 when it
// cannot be read.
int mount_id_of(int fd) {
  const std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
  const OpenFile info(std::fopen(path.c_str(), "re"));
  char line[256];
  int id = -1;
  while (info != nullptr && id < 0 && std::fgets(line, sizeof line, info.get()) != nullptr) {
    if (std::sscanf(line, "mnt_id: %d", &id) != 1) {
      id = -1;
    }
  }
  return id;
}

// True for the types under which /proc/self/mountinfo shows FUSE mounts.
bool is_fuse(std::string_view type) { return type == "fuse" || type == "fuseblk" || type.starts_with("fuse."); }

// The user that serves the mount whose /proc/self/mountinfo line is `line`
// ("id parent major:minor root point options ... - type source super-options"):
// for a FUSE mount the user_id= of its options, else root (the kernel).
uid_t server_of(std::string_view line) {
  const std::size_t separator = line.find(" - ");
  if (separator == std::string_view::npos) {
    return 0;
  }
  // Three words follow, spaces inside them escaped: the type, the source
  // (which the mount's user names, so it is never searched) and the options.
  std::string_view rest = line.substr(separator + 3);
  const std::string_view type = rest.substr(0, rest.find(' '));
  rest.remove_prefix(std::min(rest.size(), type.size() + 1));
  rest.remove_prefix(std::min(rest.size(), rest.find(' ') + 1));
  if (!is_fuse(type)) {
    return 0;
  }
  std::string options = ",";
  options += rest.substr(0, rest.find_first_of(" \n"));
  const std::size_t option = options.find(",user_id=");
  return option == std::string::npos ? 0 : static_cast<uid_t>(std::strtoul(options.c_str() + option + 9, nullptr, 10));
}

// The user that serves mount `id`; root when it is no FUSE mount or cannot
// be found.
uid_t server_of_mount(int id) {
  const OpenFile mounts(std::fopen("/proc/self/mountinfo", "re"));
  if (mounts == nullptr) {
    return 0;
  }
  const std::string wanted = std::to_string(id) + " ";
  std::string line;
  char part[1024];
  while (std::fgets(part, sizeof part, mounts.get()) != nullptr) {
    line += part;
    if (line.back() != '\n') {
      continue;  // a long line, read on
    }
    if (line.starts_with(wanted)) {
      return server_of(line);
    }
    line.clear();
  }
  return 0;
}

}  // namespace

bool served_by_another_user(int fd, uid_t caller, MountsSeen& seen) {
  const int id = mount_id_of(fd);
  if (id < 0 || id == seen.last_trusted) {
    return false;
  }
  const uid_t server = server_of_mount(id);
  if (server != 0 && server != caller) {
    return true;
  }
  seen.last_trusted = id;
  return false;
}

}  // namespace vexlo::safe_file
