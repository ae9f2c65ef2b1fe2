#include "profile/read_value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>

#include "format/profile_scan.h"

namespace vexlo::profile {

namespace {

// Opens `file` for reading if it is a regular file; -1 otherwise. The open
// never blocks, so a FIFO without a writer, a terminal or a device is
// passed over at once, and nothing but a regular file is ever read.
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

}  // namespace

bool read_value(const char* file, std::string_view section, std::string_view key, std::string& value) {
  const int fd = open_regular_file(file);
  if (fd < 0) {
    return false;
  }
  format::ProfileScan scan;
  format::ScanStatus status = format::ScanStatus::read_failed;
  try {
    status = format::scan_profile(fd, section, key, scan);
  } catch (const std::bad_alloc&) {
    // A line too long for this machine's memory: the file cannot be read.
    status = format::ScanStatus::read_failed;
  }
  ::close(fd);
  if (status != format::ScanStatus::done || !scan.entry_found || !scan.entry_has_equals) {
    return false;
  }
  value = std::move(scan.value);
  return true;
}

}  // namespace vexlo::profile
