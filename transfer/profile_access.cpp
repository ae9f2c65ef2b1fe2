#include "transfer/profile_access.h"

#include <cstdint>
#include <new>

#include "format/line_syntax.h"
#include "profile_functions.h"

namespace vexlo::transfer {

namespace {

// The largest read area the profile function's 32-bit size can describe.
constexpr std::size_t largest_area = std::size_t{1} << 31U;

// The value as stored (a stored marker included), read whole; nothing when
// the file, the section or the parameter is missing, the file cannot be
// read, or memory runs out. The profile function has no size query, so a
// value that fills its area may have been cut short, and is read again into
// one twice the size. The area grows in place (realloc moves a large block's
// pages rather than copying them), so each byte of a long value is brought
// into memory once, however many times it is read again, and the value
// stays where it was read.
std::optional<ParameterValue> read_whole_value(const ParameterAddress& address) {
  ParameterValue value;
  for (std::size_t size = VALUE_CAPACITY; size <= largest_area; size *= 2) {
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

// Stores `value` (held in `text`, which is terminated after it).
bool write_text(const ParameterAddress& address, std::string_view value, const char* text) {
  try {
    if (!is_storable(address, value)) {
      return false;
    }
    // A value that needs no quotes is handed on as it is: it may be long.
    const std::string quoted = format::needs_quotes(value) ? format::stored_form(value) : std::string();
    const char* stored = quoted.empty() ? text : quoted.c_str();
    return WritePrivateProfileStringA(address.section.c_str(), address.param.c_str(), stored, address.file.c_str()) !=
           0;
  } catch (const std::bad_alloc&) {
    return false;  // nothing was written
  }
}

}  // namespace

std::optional<ParameterValue> read_parameter(const ParameterAddress& address) {
  std::optional<ParameterValue> value = read_whole_value(address);
  if (value && *value == NOT_FOUND_MARKER) {
    return std::nullopt;
  }
  return value;
}

bool is_storable(const ParameterAddress& address, std::string_view value) {
  return format::value_reads_back(format::trim_spaces(address.section), format::trim_spaces(address.param), value);
}

bool write_parameter(const ParameterAddress& address, const std::string& value) {
  return write_text(address, value, value.c_str());
}

bool write_parameter(const ParameterAddress& address, const ParameterValue& value) {
  return write_text(address, value.view(), value.c_str());
}

}  // namespace vexlo::transfer
