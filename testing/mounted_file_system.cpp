/*
 * Drives testing/file_system_mount.sh through bash to mount and unmount one kind of file system
 * inside a test's work folder. Exit status 0 means success, 77 marks a kind this machine cannot
 * mount so the test can skip, and any other status is a failure reported with the script's
 * standard error.
 */
#include "testing/mounted_file_system.h"

#include <algorithm>

#include "testing/run_program.h"
#include "tool_under_test.h"

namespace vexlo::testing {

namespace {

// The script that mounts and unmounts.
std::string mount_script() { return std::string(source_tree) + "/testing/file_system_mount.sh"; }

// The status with which the script says this machine cannot mount a kind.
constexpr int cannot_mount_status = 77;

}  // namespace

MountedFileSystem mount_file_system(const std::string& kind, const std::filesystem::path& work) {
  const ProgramRun mounted = run_program("bash", {mount_script(), "mount", kind, work.string()});
  MountedFileSystem result;
  if (mounted.exit_status != 0) {
    result.cannot_mount = mounted.exit_status == cannot_mount_status;
    result.why_not = kind + ": " + mounted.err;
    return result;
  }
  // Only the first line of the script's output is the place to write in.
  result.place = mounted.out.substr(0, mounted.out.find('\n'));
  return result;
}

std::string unmount_file_system(const std::filesystem::path& work) {
  const ProgramRun unmounted = run_program("bash", {mount_script(), "unmount", work.string()});
  // An empty string stands for success, so callers test for emptiness.
  return unmounted.exit_status == 0 ? std::string()
                                    : unmounted.err + " (status " + std::to_string(unmounted.exit_status) + ")";
}

std::string kind_test_name(const std::string& kind) {
  std::string name = kind;
  // "ext4-read-only" becomes "ext4_read_only".
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace vexlo::testing
