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

}  // namespace vexlo::testing

#endif
