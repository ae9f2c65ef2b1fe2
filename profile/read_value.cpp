#include "profile/read_value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>

#include "format/profile_scan.h"

namespace vexlo::profile {

int open_regular_file(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_value_from(int fd, std::string_view section, std::string_view key, std::string& value) {
  format::ProfileScan scan;
  format::ScanStatus status = format::ScanStatus::read_failed;
  try {
    status = format::scan_profile(fd, section, key, scan);
  } catch (const std::bad_alloc&) {
    // A line too long for this machine's memory: the file cannot be read.
    status = format::ScanStatus::read_failed;
  }
  if (status != format::ScanStatus::done || !scan.entry_found || !scan.entry_has_equals) {
    return false;
  }
  value = std::move(scan.value);
  return true;
}

bool read_value(const char* file, std::string_view section, std::string_view key, std::string& value) {
  const int fd = open_regular_file(file);
  if (fd < 0) {
    return false;
  }
  const bool found = read_value_from(fd, section, key, value);
  ::close(fd);
  return found;
}

}  // namespace vexlo::profile
