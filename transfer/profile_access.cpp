#include "transfer/profile_access.h"

#include <new>

#include "format/line_syntax.h"
#include "profile_functions.h"

namespace vexlo::transfer {

std::optional<std::string> read_parameter(const ParameterAddress& address) {
  try {
    std::optional<std::string> value = read_whole_value(address);
    if (value == NOT_FOUND_MARKER) {
      return std::nullopt;
    }
    return value;
  } catch (const std::bad_alloc&) {
    // A value too long for this machine's memory cannot be had.
    return std::nullopt;
  }
}

bool is_storable(const ParameterAddress& address, std::string_view value) {
  return format::value_reads_back(format::trim_spaces(address.section), format::trim_spaces(address.param), value);
}

std::string stored_form(std::string_view value) { return format::stored_form(value); }

bool write_parameter(const ParameterAddress& address, const std::string& value) {
  if (!is_storable(address, value)) {
    return false;
  }
  try {
    // A value that needs no quotes is handed on as it is: it may be long.
    const std::string quoted = format::needs_quotes(value) ? stored_form(value) : std::string();
    const char* stored = quoted.empty() ? value.c_str() : quoted.c_str();
    return WritePrivateProfileStringA(address.section.c_str(), address.param.c_str(), stored, address.file.c_str()) !=
           0;
  } catch (const std::bad_alloc&) {
    return false;  // nothing was written
  }
}

}  // namespace vexlo::transfer
