// Updating a parameter through Windows' profile functions, which cannot hold
// a file between calls: a read, then a write.

#include <optional>
#include <string>

#include "transfer/profile_access.h"

namespace vexlo::transfer {

UpdateStatus update_parameter(const ParameterAddress& address, const Combine& combine) {
  const std::optional<ParameterValue> found = read_parameter(address);
  if (!found) {
    return UpdateStatus::not_found;
  }
  std::string_view to_write;
  if (!combine(found->view(), to_write)) {
    return UpdateStatus::declined;
  }
  return write_parameter(address, std::string(to_write)) ? UpdateStatus::written : UpdateStatus::failed;
}

}  // namespace vexlo::transfer
