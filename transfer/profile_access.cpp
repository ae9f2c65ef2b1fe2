#include "transfer/profile_access.h"

#include <cstdint>
#include <new>

#include "profile/line_syntax.h"
#include "profile_functions.h"

namespace vexlo::transfer {

namespace {

// The largest read area the profile function's 32-bit size can describe.
constexpr std::size_t largest_area = std::size_t{1} << 31U;

// The value read through areas that double until it fits; nothing when the
// marker comes back or the area would outgrow what the function can take.
std::optional<std::string> read_growing(const ParameterAddress& address) {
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

}  // namespace

std::optional<std::string> read_parameter(const ParameterAddress& address) {
  try {
    return read_growing(address);
  } catch (const std::bad_alloc&) {
    // A value too long for this machine's memory cannot be had.
    return std::nullopt;
  }
}

bool is_storable(const ParameterAddress& address, std::string_view value) {
  return profile::value_reads_back(profile::trim_spaces(address.section), profile::trim_spaces(address.param), value);
}

std::string stored_form(std::string_view value) { return profile::stored_form(value); }

bool write_parameter(const ParameterAddress& address, std::string_view value) {
  if (!is_storable(address, value)) {
    return false;
  }
  try {
    const std::string stored = stored_form(value);
    return WritePrivateProfileStringA(address.section.c_str(), address.param.c_str(), stored.c_str(),
                                      address.file.c_str()) != 0;
  } catch (const std::bad_alloc&) {
    return false;  // nothing was written
  }
}

}  // namespace vexlo::transfer
