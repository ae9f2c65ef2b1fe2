#include "safe_file/find/file_system_type.h"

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

bool reopening_spoils_handles(const std::string& type) { return type == "fuse.fusefat"; }

}  // namespace vexlo::safe_file
