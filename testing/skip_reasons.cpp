/*
 * Each check returns "" when a test can run here, and otherwise a sentence saying why not, for a
 * skip message. Some checks test a condition directly, such as the effective user or whether a
 * program runs. Others inspect the tool's bytes, and kernel_setting_unchangeable tries the change
 * itself and reports failure.
 */
#include "testing/skip_reasons.h"

#include <unistd.h>

#include "testing/other_user.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {

std::string root_missing(std::string_view needed_for) {
  // Effective user id 0 is root.
  if (::geteuid() == 0) {
    return "";
  }
  return std::string(needed_for) + " needs root";
}

std::string program_missing(std::string_view program, std::string_view package) {
  // A program counts as installed only when `--version` exits with 0. A failed spawn leaves
  // exit_status at -1 and so reports it missing.
  if (run_program(std::string(program), {"--version"}).exit_status == 0) {
    return "";
  }
  return std::string(program) + " (package " + std::string(package) + ") is not installed";
}

std::string other_user_missing() {
  // Root is checked first, and setpriv is probed only when that passes, so the first missing need
  // is the reason given.
  std::string reason = root_missing("acting as user " + std::to_string(other_user));
  if (reason.empty()) {
    reason = program_missing("setpriv", "util-linux");
  }
  return reason;
}

std::string strace_missing() {
  // Traces `true` with its trace sent to /dev/null. This fails both when strace is absent and when
  // tracing is not allowed here.
  if (run_program("strace", {"-qq", "-o", "/dev/null", "true"}).exit_status == 0) {
    return "";
  }
  return "strace is not installed, or cannot trace here";
}

bool tool_is_sanitized() {
  // The static is set on the first call by reading the whole tool file and searching its bytes.
  // Later calls reuse it even if $VEXLO_COMMAND changes.
  static const bool sanitized = read_bytes(tool_under_test()).find("AddressSanitizer") != std::string::npos;
  return sanitized;
}

std::string sanitized_tool(std::string_view because) {
  if (!tool_is_sanitized()) {
    return "";
  }
  return "the tool is built with AddressSanitizer, " + std::string(because);
}

std::string kernel_setting_unchangeable(KernelSetting& setting, const std::string& name, const std::string& value) {
  // Makes the change itself. On success the new value stays in `setting` for the test.
  if (change_kernel_setting(setting, name, value)) {
    return "";
  }
  std::string dotted = name;
  // Slashes become dots for the message: "vm/x" gives "vm.x".
  for (char& c : dotted) {
    c = c == '/' ? '.' : c;
  }
  return dotted + " cannot be set to " + value + " here";
}

}  // namespace vexlo::testing
