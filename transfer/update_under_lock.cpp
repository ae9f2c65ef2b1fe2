// Updating a parameter through our own profile layer, which holds the file's
// lock from the read to the write.

#include <string>
#include <string_view>

#include "format/line_syntax.h"
#include "profile/profile_update.h"
#include "transfer/profile_access.h"

namespace vexlo::transfer {

UpdateStatus update_parameter(const ParameterAddress& address, const Combine& combine) {
  bool marker_found = false;
  std::string quoted;  // the stored form of a value that needs quotes
  const profile::ValueUpdate update = [&](std::string_view found, std::string_view& replacement) {
    // The marker reads as absent, as in read_parameter.
    if (found == NOT_FOUND_MARKER) {
      marker_found = true;
      return false;
    }
    std::string_view to_write;
    if (!combine(found, to_write)) {
      return false;
    }
    // The names were checked by the update; the value, made of two values
    // read from lines, holds no line break (the update checks that too).
    // One that needs no quotes is stored from where the caller holds it.
    if (format::needs_quotes(to_write)) {
      quoted = format::stored_form(to_write);
      replacement = quoted;
    } else {
      replacement = to_write;
    }
    return true;
  };
  switch (profile::update_private_profile_string(address.section.c_str(), address.param.c_str(), update,
                                                 address.file.c_str())) {
    case profile::WriteResult::stored:
      return UpdateStatus::written;
    case profile::WriteResult::absent:
      return UpdateStatus::not_found;
    case profile::WriteResult::kept:
      if (marker_found) {
        return UpdateStatus::not_found;
      }
      return UpdateStatus::declined;
    case profile::WriteResult::failed:
      break;
  }
  return UpdateStatus::failed;
}

}  // namespace vexlo::transfer
