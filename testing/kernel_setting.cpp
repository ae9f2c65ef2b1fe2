#include "testing/kernel_setting.h"

#include <fstream>
#include <iterator>

namespace vexlo::testing {

namespace {

// Writes value to a /proc/sys file; false when refused.
bool write_setting(const std::string& path, const std::string& value) {
  std::ofstream out(path);
  out << value << "\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

KernelSetting::~KernelSetting() {
  if (!path.empty()) {
    write_setting(path, old_value);
  }
}

bool change_kernel_setting(KernelSetting& setting, const std::string& name, const std::string& value) {
  const std::string path = "/proc/sys/" + name;
  std::ifstream in(path);
  std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    return false;
  }
  while (!old.empty() && (old.back() == '\n' || old.back() == ' ')) {
    old.pop_back();
  }
  if (old.empty() || !write_setting(path, value)) {
    return false;
  }
  setting.path = path;
  setting.old_value = old;
  return true;
}

}  // namespace vexlo::testing
