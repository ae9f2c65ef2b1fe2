#include "format/profile_edit.h"

#include "format/line_syntax.h"
#include "format/utf16_text.h"

namespace vexlo::format {

system::Splice plan_edit(const ProfileScan& scan, std::string_view section, std::string_view key,
                         std::string_view value) {
  system::Splice edit;
  // The value is borrowed, not copied: it may be long.
  edit.borrowed = value;

  // The entry exists: only its value changes; a bare key gains "=value".
  if (scan.entry_found) {
    edit.keep_until = scan.value_begin;
    if (!scan.entry_has_equals) {
      edit.insert.push_back('=');
    }
    edit.resume_at = scan.value_end;
    return edit;
  }

  // A new line, and a new header first when the section is missing.
  edit.keep_until = scan.insert_at;
  edit.resume_at = scan.insert_at;
  if (scan.insert_needs_ending) {
    edit.insert = scan.line_ending;
  }
  if (!scan.section_found) {
    edit.insert.append("[").append(section).append("]").append(scan.line_ending);
  }
  edit.insert.append(key).append("=");
  edit.insert_after = scan.line_ending;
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
  // Each piece is whole UTF-8 text on its own, so converting them one after
  // the other converts the whole; the result is the edit's own bytes.
  std::string encoded;
  const ByteOrder order = encoding == TextEncoding::utf16_le ? ByteOrder::little : ByteOrder::big;
  if (!append_utf8_as_utf16(edit.insert, order, encoded) || !append_utf8_as_utf16(edit.borrowed, order, encoded) ||
      !append_utf8_as_utf16(edit.insert_after, order, encoded)) {
    return false;
  }
  edit.insert = std::move(encoded);
  edit.borrowed = {};
  edit.insert_after.clear();
  return true;
}

}  // namespace vexlo::format
