#include "safe_file/find/file_system_type.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <fstream>
#include <sstream>

namespace vexlo::safe_file {

std::string file_system_type(dev_t device) {
  // Each line: id parent major:minor root mount-point options [fields...] - type source options
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id;
    std::string parent;
    std::string numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) {
      continue;
    }
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) {
      return {};
    }
    std::istringstream rest(line.substr(separator + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return {};
}

bool attribute_calls_do_harm(const std::string& type) { return type == "fuse.smbnetfs"; }

bool renames_only_closed_files(const std::string& type) {
  return type == "fuse.smbnetfs" || type == "cifs" || type == "smb3";
}

bool renaming_over_may_delete(const std::string& type) { return type == "cifs" || type == "smb3"; }

namespace {

// The magic numbers statfs() gives for NFS and for the kernel's SMB client
// (SMB 1, and 2 and later).
constexpr long nfs_magic = 0x6969;
constexpr long smb1_magic = 0xFF534D42;
constexpr long smb2_magic = 0xFE534D42;

// The magic number of the file system of what fd refers to; 0 when unknown.
long magic_of(int fd) {
  struct statfs info = {};
  return ::fstatfs(fd, &info) == 0 ? static_cast<long>(info.f_type) : 0;
}

}  // namespace

bool client_may_cache_names(int folder) { return magic_of(folder) == nfs_magic; }

bool names_known_only_by_opening(int folder) {
  const long magic = magic_of(folder);
  return magic == smb1_magic || magic == smb2_magic;
}

bool whole_file_locks_stop_reads(int fd) {
  const long magic = magic_of(fd);
  return magic == smb1_magic || magic == smb2_magic;
}

bool reopening_spoils_handles(const std::string& type) { return type == "fuse.fusefat"; }

}  // namespace vexlo::safe_file
