#ifndef VEXLO_PROFILE_READ_VALUE_H
#define VEXLO_PROFILE_READ_VALUE_H

// Reading one parameter's value from a profile file, without a lock (see
// private_profile.h for the file rules). Only a regular file is read, known
// to be one before it is opened (safe_file/find/known_file.h), and read no
// further than its size when opened, so a FIFO, a device or a /proc file
// holds no value; a line too long for the machine's memory throws
// std::bad_alloc, which the profile functions turn into "cannot be read".

#include <string_view>

#include "safe_file/find/destination_folder.h"
#include "system/owned_text.h"

namespace vexlo::profile {

// The value of `key` in `section` of the file open on fd (names trimmed
// already) into value; false when the section or the key is missing, the
// key has no '=', or the file cannot be read. The value is handed over in
// the area it was read in (see format/profile_scan.h), not copied.
bool read_value_from(int fd, std::string_view section, std::string_view key, system::OwnedText& value);

// The same for the file dest.name in dest's folder (already resolved).
bool read_value_at(const safe_file::Destination& dest, std::string_view section, std::string_view key,
                   system::OwnedText& value);

}  // namespace vexlo::profile

#endif
