// Reading a parameter through Windows' GetPrivateProfileStringA, which has
// no size query: areas that double until the value fits.

#include <cstdint>
#include <optional>

#include "profile_functions.h"
#include "transfer/profile_access.h"

namespace vexlo::transfer {

namespace {

// The value as stored (a stored marker included), read whole; nothing when
// the file, the section or the parameter is missing, the file cannot be
// read, or memory runs out. A value that fills its area may have been cut
// short, and is read again into one twice the size. The area grows in
// place (realloc moves a large block's pages rather than copying them).
std::optional<ParameterValue> read_whole_value(const ParameterAddress& address) {
  ParameterValue value;
  for (std::size_t size = VALUE_CAPACITY; size <= LONGEST_VALUE + 2; size *= 2) {
    if (!system::resize_buffer(value.area, size)) {
      return std::nullopt;
    }
    const std::uint32_t placed =
        GetPrivateProfileStringA(address.section.c_str(), address.param.c_str(), NOT_FOUND_MARKER, value.area.data(),
                                 static_cast<std::uint32_t>(size), address.file.c_str());
    if (placed < size - 1) {
      value.size = placed;
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ParameterValue> read_parameter(const ParameterAddress& address) {
  std::optional<ParameterValue> value = read_whole_value(address);
  if (value && *value == NOT_FOUND_MARKER) {
    return std::nullopt;
  }
  return value;
}

}  // namespace vexlo::transfer
