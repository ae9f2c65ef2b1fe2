#ifndef VEXLO_TESTING_PARAMETER_TEXT_H
#define VEXLO_TESTING_PARAMETER_TEXT_H

// A parameter read through the transfer layer, as a string a test can keep
// and compare.

#include <optional>
#include <string>

#include "transfer/profile_access.h"

namespace vexlo::testing {

// read_parameter()'s answer, its bytes copied into a string.
inline std::optional<std::string> read_parameter_text(const transfer::ParameterAddress& address) {
  const std::optional<transfer::ParameterValue> value = transfer::read_parameter(address);
  if (!value) {
    return std::nullopt;
  }
  return std::string(value->view());
}

}  // namespace vexlo::testing

#endif
