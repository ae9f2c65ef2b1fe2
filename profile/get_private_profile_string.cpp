#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include <string>
#include <string_view>

#include "profile/line_syntax.h"
#include "profile/private_profile.h"
#include "profile/profile_scan.h"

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

// The value stored for the query, or false when there is none to be had.
bool find_value(const char* section, const char* key, const char* file, std::string& value) {
  using namespace vexlo::profile;
  if (section == nullptr || key == nullptr || file == nullptr) {
    return false;
  }
  const int fd = open_regular_file(file);
  if (fd < 0) {
    return false;
  }
  ProfileScan scan;
  ScanStatus status = ScanStatus::read_failed;
  try {
    status = scan_profile(fd, trim_blanks(section), trim_blanks(key), scan);
  } catch (const std::bad_alloc&) {
    // A line too long for this machine's memory: the file cannot be read.
    status = ScanStatus::read_failed;
  }
  ::close(fd);
  if (status != ScanStatus::done || !scan.entry_found || !scan.entry_has_equals) {
    return false;
  }
  value = std::move(scan.value);
  return true;
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* buffer,
                                       std::uint32_t size, const char* file) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  std::string found;
  const std::string_view answer = find_value(section, key, file, found) ? std::string_view(found)
                                  : fallback != nullptr                 ? std::string_view(fallback)
                                                                        : std::string_view();
  const std::size_t placed = answer.size() < size ? answer.size() : size - 1;
  answer.copy(buffer, placed);
  buffer[placed] = '\0';
  return static_cast<std::uint32_t>(placed);
}
