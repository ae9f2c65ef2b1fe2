/*
 * Helpers for tests that work on real files, plus the ScratchFolder fixture. SetUp makes a fresh,
 * uniquely named folder under the system temporary directory. Tests build paths in it with file(),
 * and TearDown removes the folder and everything inside it.
 */
#include "testing/scratch_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vexlo::testing {

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the data, so a failed flush also fails the test.
  out.close();
  if (!out) {
    ADD_FAILURE() << "could not write the fixture " << path;
  }
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries_of(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A folder that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting removes the directory's own order, so the list can be compared with an expected one.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : entries_of(folder)) {
    if (name.starts_with(".vexlo-")) {
      found.push_back(name);
    }
  }
  return found;
}

void ScratchFolder::SetUp() {
  std::string name = (std::filesystem::temp_directory_path() / "vexlo-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why `name` must be writable. On failure
  // ASSERT_NE returns from SetUp and `folder` stays empty.
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  folder = name;
}

void ScratchFolder::TearDown() {
  std::error_code ignored;
  // Errors are ignored, so cleanup alone never fails a test.
  std::filesystem::remove_all(folder, ignored);
}

std::string ScratchFolder::file(std::string_view name) const { return (folder / name).string(); }

}  // namespace vexlo::testing
