#include "format/line_syntax.h"
#include "profile/parameter_write.h"
#include "profile/private_profile.h"

int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
  using namespace vexlo::profile;
  if (section == nullptr || key == nullptr || value == nullptr || file == nullptr) {
    return 0;
  }
  WriteRequest request;
  request.section = vexlo::format::trim_spaces(section);
  request.key = vexlo::format::trim_spaces(key);
  request.value = value;
  // Names that no read could find again, or a line break, would change the
  // file's structure: nothing is stored.
  if (!vexlo::format::names_read_back(request.section, request.key, request.value)) {
    return 0;
  }
  return write_parameter_file(file, request) == WriteResult::stored ? 1 : 0;
}
