#include "format/profile_edit.h"

#include "format/line_syntax.h"
#include "format/utf16_text.h"

namespace vexlo::format {

system::Splice plan_edit(const ProfileScan& scan, std::string_view section, std::string_view key,
                         std::string_view value) {
  system::Splice edit;

  // The entry exists: only its value changes; a bare key gains "=value".
  if (scan.entry_found) {
    edit.keep_until = scan.value_begin;
    edit.insert.reserve(value.size() + 1);
    if (!scan.entry_has_equals) {
      edit.insert.push_back('=');
    }
    edit.insert += value;
    edit.resume_at = scan.value_end;
    return edit;
  }

  // A new line, and a new header first when the section is missing. Sized
  // once: a long value is copied once, not again at every growth.
  edit.keep_until = scan.insert_at;
  edit.resume_at = scan.insert_at;
  edit.insert.reserve(3 * scan.line_ending.size() + section.size() + key.size() + value.size() + 3);
  if (scan.insert_needs_ending) {
    edit.insert = scan.line_ending;
  }
  if (!scan.section_found) {
    edit.insert.append("[").append(section).append("]").append(scan.line_ending);
  }
  edit.insert.append(key).append("=").append(value).append(scan.line_ending);
  return edit;
}

bool encode_edit(TextEncoding encoding, std::string_view section, std::string_view key, std::string_view value,
                 system::Splice& edit) {
  if (encoding == TextEncoding::eight_bit) {
    return true;
  }
  if (!is_valid_utf8(section) || !is_valid_utf8(key) || !is_valid_utf8(value)) {
    return false;
  }
  std::string encoded;
  const ByteOrder order = encoding == TextEncoding::utf16_le ? ByteOrder::little : ByteOrder::big;
  if (!append_utf8_as_utf16(edit.insert, order, encoded)) {
    return false;
  }
  edit.insert = std::move(encoded);
  return true;
}

}  // namespace vexlo::format
