// Reading a parameter through Windows' GetPrivateProfileStringA, which has
// no size query: areas that double until the value fits. (The function
// itself cannot return values of 65536 characters or more correctly.)

#include <cstdint>
#include <optional>
#include <string>

#include "profile_functions.h"
#include "transfer/profile_access.h"

namespace vexlo::transfer {

namespace {

// The largest read area the profile function's 32-bit size can describe.
constexpr std::size_t largest_area = std::size_t{1} << 31U;

}  // namespace

std::optional<std::string> read_whole_value(const ParameterAddress& address) {
  std::string area(VALUE_CAPACITY, '\0');
  for (;;) {
    const auto size = static_cast<std::uint32_t>(area.size());
    const std::uint32_t placed = GetPrivateProfileStringA(address.section.c_str(), address.param.c_str(),
                                                          NOT_FOUND_MARKER, area.data(), size, address.file.c_str());
    // A read that fills the area completely may have been cut short.
    if (placed < size - 1) {
      area.resize(placed);
      break;
    }
    if (area.size() >= largest_area) {
      return std::nullopt;
    }
    area.assign(area.size() * 2, '\0');
  }
  if (area == NOT_FOUND_MARKER) {
    return std::nullopt;
  }
  return area;
}

}  // namespace vexlo::transfer
