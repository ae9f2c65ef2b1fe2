#include "profile/read_value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/profile_scan.h"

namespace vexlo::profile {

system::UniqueFd open_regular_file(const char* file) {
  system::UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd.is_open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  return fd;
}

bool read_value_from(int fd, std::string_view section, std::string_view key, std::string& value) {
  format::ProfileScan scan;
  const format::ScanStatus status = format::scan_profile(fd, section, key, scan);
  if (status != format::ScanStatus::done || !scan.entry_found || !scan.entry_has_equals) {
    return false;
  }
  value = std::move(scan.value);
  return true;
}

bool read_value(const char* file, std::string_view section, std::string_view key, std::string& value) {
  const system::UniqueFd fd = open_regular_file(file);
  return fd.is_open() && read_value_from(fd.get(), section, key, value);
}

}  // namespace vexlo::profile
