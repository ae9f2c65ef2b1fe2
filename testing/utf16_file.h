#ifndef VEXLO_TESTING_UTF16_FILE_H
#define VEXLO_TESTING_UTF16_FILE_H

// The bytes of small UTF-16 profile files, for tests that write one or
// expect one. Made here, without the tool's own encoder (format/utf16_text.h):
// a fixture made by the code under test could not catch that code's faults.
// ASCII is widened byte by byte; the few other characters the tests use are
// listed with their UTF-16 code units as the Unicode charts give them, not
// computed. Any other character fails the test that asks for it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vexlo::testing {

enum class Utf16Order { little_endian, big_endian };

// A character beyond ASCII, as UTF-8 bytes and as its UTF-16 code units.
struct WideCharacter {
  std::string_view utf8;
  std::uint16_t first;
  std::uint16_t second;  // 0 for a character of one code unit
};

inline constexpr WideCharacter wide_characters[] = {
    {"\xC3\x84", 0x00C4, 0},               // Ä
    {"\xC3\xA9", 0x00E9, 0},               // é
    {"\xE2\x82\xAC", 0x20AC, 0},           // €
    {"\xEF\xBB\xBF", 0xFEFF, 0},           // the byte-order mark, as a character inside the text
    {"\xF0\x9F\x98\x80", 0xD83D, 0xDE00},  // U+1F600, a surrogate pair
};

// The text's UTF-16 bytes in the given order, without a byte-order mark.
inline std::string utf16_bytes(std::string_view text, Utf16Order order) {
  std::string bytes;
  const auto append_unit = [&](std::uint16_t unit) {
    const char low = static_cast<char>(unit & 0xFFU);
    const char high = static_cast<char>(unit >> 8U);
    if (order == Utf16Order::little_endian) {
      bytes.append({low, high});
    } else {
      bytes.append({high, low});
    }
  };
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      append_unit(static_cast<std::uint16_t>(text[at]));
      ++at;
      continue;
    }
    bool known = false;
    for (const WideCharacter& c : wide_characters) {
      if (text.substr(at).starts_with(c.utf8)) {
        append_unit(c.first);
        if (c.second != 0) {
          append_unit(c.second);
        }
        at += c.utf8.size();
        known = true;
        break;
      }
    }
    if (!known) {
      ADD_FAILURE() << "the UTF-16 fixture has no code units for the bytes at " << at << " of: " << text;
      return bytes;
    }
  }
  return bytes;
}

// A UTF-16 file of the text: its byte-order mark, then its code units.
inline std::string utf16_file(std::string_view text, Utf16Order order) {
  return (order == Utf16Order::little_endian ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) +
         utf16_bytes(text, order);
}

// A UTF-16 LE file of the text.
inline std::string utf16_le_file(std::string_view text) { return utf16_file(text, Utf16Order::little_endian); }

}  // namespace vexlo::testing

#endif
