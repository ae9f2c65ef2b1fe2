#ifndef VEXLO_PROFILE_READ_VALUE_H
#define VEXLO_PROFILE_READ_VALUE_H

// Reading one parameter's value from a profile file, without a lock (see
// private_profile.h for the file rules). Only a regular file is read, opened
// without blocking and read no further than its size when opened, so a
// FIFO, a device or a /proc file holds no value; a line too long for the
// machine's memory throws std::bad_alloc, which the profile functions turn
// into "cannot be read".

#include <string>
#include <string_view>

#include "system/unique_fd.h"

namespace vexlo::profile {

// Opens `file` for reading if it is a regular file; nothing otherwise. The
// open never blocks, so a FIFO without a writer, a terminal or a device is
// passed over at once.
system::UniqueFd open_regular_file(const char* file);

// The value of `key` in `section` of the file open on fd (names trimmed
// already) into value; false when the section or the key is missing, the
// key has no '=', or the file cannot be read.
bool read_value_from(int fd, std::string_view section, std::string_view key, std::string& value);

// The same for the file at `file`; false also when it is missing or not a
// regular file.
bool read_value(const char* file, std::string_view section, std::string_view key, std::string& value);

}  // namespace vexlo::profile

#endif
