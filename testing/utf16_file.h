#ifndef VEXLO_TESTING_UTF16_FILE_H
#define VEXLO_TESTING_UTF16_FILE_H

// The bytes of a small UTF-16 LE profile file, for tests that write one.

#include <string>
#include <string_view>

namespace vexlo::testing {

// A UTF-16 LE byte-order mark, then ASCII text as its code units.
inline std::string utf16_le_file(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

}  // namespace vexlo::testing

#endif
