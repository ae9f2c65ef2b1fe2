/*
 * Converts UTF-16 bytes in either byte order to UTF-8 and back, and counts the UTF-16 units that
 * UTF-8 text takes. Reading UTF-16 never fails, since a surrogate without its partner becomes
 * U+FFFD. Both append_utf8_as_utf16 and is_valid_utf8 go through decode_utf8, so they accept
 * exactly the same texts. utf16_units_of looks only at lead bytes and so relies on valid input.
 */
#include "format/utf16_text.h"

namespace vexlo::format {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Appends one code point as UTF-8.
void append_code_point(char32_t point, std::string& utf8) {
  // The byte count follows the code point's size; for example U+00E9 is below 0x800, so it takes
  // two bytes, 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
  if (point < 0x80) {
    utf8.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    utf8.push_back(static_cast<char>(0xC0 | (point >> 6)));
    utf8.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    utf8.push_back(static_cast<char>(0xE0 | (point >> 12)));
    utf8.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    utf8.push_back(static_cast<char>(0xF0 | (point >> 18)));
    utf8.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Appends one code unit in the given byte order.
void append_unit(std::uint16_t unit, ByteOrder order, std::string& bytes) {
  const auto high = static_cast<char>(unit >> 8);
  const auto low = static_cast<char>(unit & 0xFF);
  if (order == ByteOrder::little) {
    bytes.push_back(low);
    bytes.push_back(high);
  } else {
    bytes.push_back(high);
    bytes.push_back(low);
  }
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the code point starting at utf8[at]; advances `at`. False when the
// bytes there are not a valid UTF-8 sequence.
bool decode_utf8(std::string_view utf8, std::size_t& at, char32_t& point) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  std::size_t length = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    point = lead;
    ++at;
    return true;
  }
  // 0xC0 and 0xC1 can only start overlong two-byte forms, and leads above 0xF4 would give points
  // past U+10FFFF, so both are refused here.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    smallest = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off at the end of the text fails before any continuation byte is read past the
  // view.
  if (utf8.size() - at < length) {
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(utf8[at + i]);
    if ((next & 0xC0) != 0x80) {
      return false;
    }
    point = (point << 6) | (next & 0x3F);
  }
  // This catches overlong three- and four-byte forms (E0 80 AF gives 0x2F, below 0x800), points
  // past U+10FFFF and encoded surrogates.
  if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return false;
  }
  at += length;
  return true;
}

}  // namespace

// The caller must ensure at + 1 < bytes.size(); nothing is checked here.
std::uint16_t utf16_unit(std::string_view bytes, std::size_t at, ByteOrder order) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  return order == ByteOrder::little ? static_cast<std::uint16_t>(first | (second << 8))
                                    : static_cast<std::uint16_t>((first << 8) | second);
}

void append_utf16_as_utf8(std::string_view bytes, ByteOrder order, std::string& utf8) {
  // A trailing odd byte is never read, since each step needs two bytes.
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const std::uint16_t unit = utf16_unit(bytes, at, order);
    // The partner is looked for only when a whole unit follows, so a high surrogate in the last
    // unit falls through to U+FFFD.
    if (is_high_surrogate(unit) && at + 3 < bytes.size()) {
      const std::uint16_t next = utf16_unit(bytes, at + 2, order);
      if (is_low_surrogate(next)) {
        // For D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_code_point(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (next - 0xDC00), utf8);
        at += 2;
        continue;
      }
    }
    const bool lone_surrogate = is_high_surrogate(unit) || is_low_surrogate(unit);
    append_code_point(lone_surrogate ? replacement_character : unit, utf8);
  }
}

bool append_utf8_as_utf16(std::string_view utf8, ByteOrder order, std::string& bytes) {
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t point = 0;
    if (!decode_utf8(utf8, at, point)) {
      // Units for the points before the bad sequence are already appended to bytes.
      return false;
    }
    if (point < 0x10000) {
      append_unit(static_cast<std::uint16_t>(point), order, bytes);
    } else {
      // For U+1F600, 0xF600 >> 10 = 0x3D gives D83D and 0xF600 & 0x3FF = 0x200 gives DE00.
      append_unit(static_cast<std::uint16_t>(0xD800 + ((point - 0x10000) >> 10)), order, bytes);
      append_unit(static_cast<std::uint16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)), order, bytes);
    }
  }
  return true;
}

bool is_valid_utf8(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t point = 0;
    if (!decode_utf8(utf8, at, point)) {
      return false;
    }
  }
  return true;
}

std::uint64_t utf16_units_of(std::string_view utf8) {
  std::uint64_t units = 0;
  for (const char byte : utf8) {
    const auto value = static_cast<unsigned char>(byte);
    // Only non-continuation bytes are counted, one unit each; a four-byte lead (0xF0 and up) needs
    // a surrogate pair, so it counts two.
    if ((value & 0xC0) != 0x80) {
      units += value >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

}  // namespace vexlo::format
