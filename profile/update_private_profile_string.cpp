#include "format/line_syntax.h"
#include "profile/profile_update.h"

namespace vexlo::profile {

WriteResult update_private_profile_string(const char* section, const char* key, const ValueUpdate& update,
                                          const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) {
    return WriteResult::absent;
  }
  WriteRequest request;
  request.section = format::trim_spaces(section);
  request.key = format::trim_spaces(key);
  request.update = &update;
  // Names that no line of a file can hold are in no file.
  if (!format::names_read_back(request.section, request.key, "")) {
    return WriteResult::absent;
  }
  return write_parameter_file(file, request);
}

}  // namespace vexlo::profile
