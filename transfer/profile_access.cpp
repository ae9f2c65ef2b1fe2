#include "transfer/profile_access.h"

#include <new>

#include "format/line_syntax.h"
#include "profile_functions.h"

namespace vexlo::transfer {

namespace {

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
