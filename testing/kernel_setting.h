#ifndef VEXLO_TESTING_KERNEL_SETTING_H
#define VEXLO_TESTING_KERNEL_SETTING_H

// A kernel setting under /proc/sys changed for one test and put back when
// the test ends, whatever its outcome.

#include <string>

namespace vexlo::testing {

struct KernelSetting {
  KernelSetting() = default;
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;
  ~KernelSetting();

  std::string path;
  std::string old_value;
};

// Sets /proc/sys/`name` (for example "fs/protected_symlinks") to value and
// remembers the old value in `setting`; false when it cannot be changed.
bool change_kernel_setting(KernelSetting& setting, const std::string& name, const std::string& value);

// The running kernel's own answers, for comparing rules with it. Each is
// asked by this process, as the user it runs as, and changes no file.

// Whether the kernel opens the existing file at path for creation
// (O_CREAT without O_EXCL or O_TRUNC), as fs.protected_regular decides.
bool kernel_opens_for_creation(const std::string& path);

// Whether the kernel follows the symbolic link at path (to an existing
// file) when opening it, as fs.protected_symlinks decides.
bool kernel_follows_link(const std::string& path);

}  // namespace vexlo::testing

#endif
