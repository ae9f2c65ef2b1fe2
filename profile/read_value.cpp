/*
 * Reads one key's value from a profile file by opening the file as a regular file and running the
 * format scanner over the open descriptor. get_private_profile_value checks and trims its C-string
 * arguments, and read_value_at opens an already resolved destination. Both hand the descriptor to
 * read_value_from, which accepts a value only when the scan finished, found the entry, and that
 * entry has an '='.
 */
#include "profile/read_value.h"

#include <new>

#include "format/line_syntax.h"
#include "format/profile_scan.h"
#include "profile/profile_read.h"
#include "safe_file/find/known_file.h"

namespace vexlo::profile {

bool read_value_from(int fd, std::string_view section, std::string_view key, system::OwnedText& value) {
  format::ProfileScan scan;
  const format::ScanStatus status = format::scan_profile(fd, section, key, scan);
  if (status != format::ScanStatus::done || !scan.entry_found || !scan.entry_has_equals) {
    return false;
  }
  // Every false return from this function leaves the caller's value as it was; it is only assigned
  // here.
  value = std::move(scan.value);
  return true;
}

bool read_value_at(const safe_file::Destination& dest, std::string_view section, std::string_view key,
                   system::OwnedText& value) {
  const system::UniqueFd fd = safe_file::open_regular_at(dest);
  return fd.is_open() && read_value_from(fd.get(), section, key, value);
}

bool get_private_profile_value(const char* section, const char* key, const char* file, system::OwnedText& value) {
  if (section == nullptr || key == nullptr || file == nullptr) {
    return false;
  }
  try {
    const system::UniqueFd fd = safe_file::open_regular_for_reading(file);
    return fd.is_open() && read_value_from(fd.get(), format::trim_spaces(section), format::trim_spaces(key), value);
  } catch (const std::bad_alloc&) {
    return false;  // the file cannot be read
  }
}

}  // namespace vexlo::profile
