/*
 * Changes a /proc/sys setting for one test and asks the kernel directly whether it allows certain
 * opens. change_kernel_setting() reads the old value, trims it, writes the new one and only then
 * fills the KernelSetting, so the destructor never rewrites a setting that was not changed. Each
 * probe opens a path and closes it at once; when the open fails, a GoogleTest expectation requires
 * EACCES.
 */
#include "testing/kernel_setting.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace vexlo::testing {

namespace {

// Writes value to a /proc/sys file; false when refused.
bool write_setting(const std::string& path, const std::string& value) {
  std::ofstream out(path);
  out << value << "\n";
  // A refused write to /proc/sys may show only when the text is flushed, so the stream state is
  // read after close().
  out.close();
  return static_cast<bool>(out);
}

// A failed open must be the kernel's refusal (EACCES), not a broken fixture.
void expect_refusal(const std::string& path) {
  // errno is copied before the expectation's message is built.
  const int error = errno;
  EXPECT_EQ(error, EACCES) << path << ": " << std::strerror(error);
}

}  // namespace

KernelSetting::~KernelSetting() {
  // An empty path means change_kernel_setting() never succeeded, so there is nothing to put back.
  if (!path.empty()) {
    write_setting(path, old_value);
  }
}

bool change_kernel_setting(KernelSetting& setting, const std::string& name, const std::string& value) {
  const std::string path = "/proc/sys/" + name;
  std::ifstream in(path);
  std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof along with fail; fail without eof means the read itself went
  // wrong.
  if (!in.eof() && in.fail()) {
    return false;
  }
  // Trailing newlines and spaces are dropped: "1\n" becomes "1".
  while (!old.empty() && (old.back() == '\n' || old.back() == ' ')) {
    old.pop_back();
  }
  // An empty old value is refused because it could not be written back.
  if (old.empty() || !write_setting(path, value)) {
    return false;
  }
  setting.path = path;
  setting.old_value = old;
  return true;
}

bool kernel_opens_for_creation(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    expect_refusal(path);
    return false;
  }
  ::close(fd);
  return true;
}

bool kernel_follows_link(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    expect_refusal(path);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace vexlo::testing
