#ifndef VEXLO_TESTING_EXPECTED_OUTPUT_H
#define VEXLO_TESTING_EXPECTED_OUTPUT_H

// What the tool prints, for the tests that run it as a process.

#include <string>

#include "version_record.h"

namespace vexlo::testing {

// The usage text, after the banner, for a wrong number of arguments.
inline const std::string usage =
    "Usage: Vexlo fromfile tofile section param [lastbackslash]\n\n"
    "Where: fromfile      is the source file UNC, including extension\n"
    "       tofile        is the destination file UNC, including extension\n"
    "       section       is the [section] where the parameter resides\n"
    "       param         is the parameter to be copied\n"
    "       lastbackslash the last part from right to be exchanged\n\n";

// The outcome messages that show no value.
inline const std::string not_found_in_source = "Parameter was not found in source file, or source file invalid.\n";
inline const std::string not_found_in_destination =
    "Parameter was not found in destination file, or destination file invalid.\n";
inline const std::string too_few_in_source = "Could not find enough backslashes in source file.\n";
inline const std::string too_few_in_destination = "Could not find enough backslashes in destination file.\n";

// The banner every run starts with.
inline std::string expected_banner() { return std::string("\nVexlo - ") + version_record::legal_copyright + "\n\n"; }

// The message of a successful write of value.
inline std::string written(const std::string& value) {
  return "Parameter '" + value + "' successfully written to destination file.\n";
}

// The message of a failed write of value.
inline std::string not_written(const std::string& value) {
  return "Could not write parameter value '" + value + "' to destination file.\n";
}

}  // namespace vexlo::testing

#endif
