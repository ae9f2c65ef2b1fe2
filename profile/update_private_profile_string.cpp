#include <new>

#include "profile/line_syntax.h"
#include "profile/profile_update.h"
#include "profile/write_signals.h"

namespace vexlo::profile {

WriteResult update_private_profile_string(const char* section, const char* key, const ValueUpdate& update,
                                          const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) {
    return WriteResult::absent;
  }
  WriteRequest request;
  request.section = trim_blanks(section);
  request.key = trim_blanks(key);
  request.update = &update;
  if (!fits_on_one_line(request.section) || !fits_on_one_line(request.key)) {
    return WriteResult::absent;
  }
  const WriteSignals saved = hold_write_signals();
  WriteResult result = WriteResult::failed;
  try {
    result = write_parameter_file(file, request);
  } catch (const std::bad_alloc&) {
    result = WriteResult::failed;
  }
  release_write_signals(saved);
  return result;
}

}  // namespace vexlo::profile
