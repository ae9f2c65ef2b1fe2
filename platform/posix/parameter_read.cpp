// Reading a parameter through our own profile layer: one pass over the file,
// however long the value (GetPrivateProfileStringA would need an area that
// fits it, and so a pass for every guess at its size).

#include <optional>
#include <string>

#include "format/line_syntax.h"
#include "profile/read_value.h"
#include "transfer/profile_access.h"

namespace vexlo::transfer {

std::optional<std::string> read_whole_value(const ParameterAddress& address) {
  std::string value;
  // Names are trimmed of spaces, as GetPrivateProfileStringA trims them.
  if (!profile::read_value(address.file.c_str(), format::trim_spaces(address.section),
                           format::trim_spaces(address.param), value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace vexlo::transfer
