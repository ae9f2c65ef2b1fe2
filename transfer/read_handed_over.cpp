// Reading a parameter through our own profile layer, which hands the value
// over in the area its line was read into: no copy into an area of ours.

#include <optional>

#include "profile/profile_read.h"
#include "transfer/profile_access.h"

namespace vexlo::transfer {

std::optional<ParameterValue> read_parameter(const ParameterAddress& address) {
  ParameterValue value;
  if (!profile::get_private_profile_value(address.section.c_str(), address.param.c_str(), address.file.c_str(),
                                          value)) {
    return std::nullopt;
  }
  // As the Windows build reads: the marker is absence, and a value longer
  // than its largest area is never read whole.
  if (value == NOT_FOUND_MARKER || value.size > LONGEST_VALUE) {
    return std::nullopt;
  }
  return value;
}

}  // namespace vexlo::transfer
