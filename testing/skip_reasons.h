#ifndef VEXLO_TESTING_SKIP_REASONS_H
#define VEXLO_TESTING_SKIP_REASONS_H

// Why a test cannot run on this machine, or "" when it can: each check made
// in one place, for the tests' skip guards, used as
//
//   if (const std::string reason = root_missing("mounting a file system"); !reason.empty()) {
//     GTEST_SKIP() << reason;
//   }

#include <string>
#include <string_view>

#include "testing/kernel_setting.h"

namespace vexlo::testing {

// "" when the tests run as root; else "<needed_for> needs root".
std::string root_missing(std::string_view needed_for);

// "" when `program --version` runs; else that the program (from `package`)
// is not installed.
std::string program_missing(std::string_view program, std::string_view package);

// "" when root can run programs as other_user (other_user.h): the tests run
// as root, and util-linux's setpriv is installed.
std::string other_user_missing();

// "" when strace is installed and may trace here.
std::string strace_missing();

// True when the tool under test carries AddressSanitizer's runtime (its
// bytes name it), whichever tool VEXLO_COMMAND chose. Read once.
bool tool_is_sanitized();

// "" unless the tool under test is built with AddressSanitizer; else that
// it is, followed by `because` (why that keeps the test from running).
std::string sanitized_tool(std::string_view because);

// "" when /proc/sys/`name` has been set to value in `setting` (put back when
// `setting` ends); else that it cannot be set here.
std::string kernel_setting_unchangeable(KernelSetting& setting, const std::string& name, const std::string& value);

}  // namespace vexlo::testing

#endif
