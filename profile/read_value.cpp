#include "profile/read_value.h"

#include "format/profile_scan.h"
#include "safe_file/find/known_file.h"

namespace vexlo::profile {

bool read_value_from(int fd, std::string_view section, std::string_view key, std::string& value) {
  format::ProfileScan scan;
  const format::ScanStatus status = format::scan_profile(fd, section, key, scan);
  if (status != format::ScanStatus::done || !scan.entry_found || !scan.entry_has_equals) {
    return false;
  }
  value = std::move(scan.value);
  return true;
}

bool read_value_at(const safe_file::Destination& dest, std::string_view section, std::string_view key,
                   std::string& value) {
  const system::UniqueFd fd = safe_file::open_regular_at(dest);
  return fd.is_open() && read_value_from(fd.get(), section, key, value);
}

}  // namespace vexlo::profile
