#include "format/profile_scan.h"

#include <sys/stat.h>

#include "format/line_reader.h"
#include "format/line_syntax.h"
#include "format/utf16_text.h"
#include "system/file_blocks.h"

namespace vexlo::format {

namespace {

// The ending a line was read with, as a literal that outlives the line.
std::string_view ending_of(const Line& line) {
  if (line.ending == "\r\n") {
    return "\r\n";
  }
  return line.ending == "\r" ? "\r" : "\n";
}

// Bytes per code unit of a file in `encoding`.
std::uint64_t unit_size(TextEncoding encoding) { return encoding == TextEncoding::eight_bit ? 1 : 2; }

// The file offset just past the line's content, before its ending: counted
// from the line as stored, since a cut line's text stops at its first NUL.
std::uint64_t content_end(const ProfileScan& scan, const Line& line) {
  return line.offset + line.stored_size - line.ending.size() * unit_size(scan.encoding);
}

// Records that a new entry line would go right after `line`.
void insert_after(ProfileScan& scan, const Line& line) {
  scan.insert_at = line.offset + line.stored_size;
  scan.insert_needs_ending = line.ending.empty() && content_end(scan, line) > line.offset;
}

// The file offset of content[at], where content starts at content_offset.
// In a UTF-16 file content is UTF-8, so its characters are counted as units.
std::uint64_t file_offset(const ProfileScan& scan, std::string_view content, std::uint64_t content_offset,
                          std::size_t at) {
  if (scan.encoding == TextEncoding::eight_bit) {
    return content_offset + at;
  }
  return content_offset + 2 * utf16_units_of(content.substr(0, at));
}

// Fills in the entry of `line` that answers the query. The old value runs
// to the end of the line's content in the file, past the text of a cut line.
// The reader is done with: an 8-bit line's area becomes the value's, and a
// UTF-16 line's is given up before its UTF-8 value is copied out, so a long
// value is held at most twice. False when memory runs out.
bool record_entry(ProfileScan& scan, const ProfileLine& entry, const Line& line, LineReader& reader) {
  scan.entry_found = true;
  scan.entry_has_equals = entry.has_equals;
  scan.value_end = content_end(scan, line);
  if (!entry.has_equals) {
    scan.value_begin = scan.value_end;
    return true;
  }
  scan.value_begin = file_offset(scan, line.text, line.offset, entry.value_begin);
  const std::string_view trimmed = line.text.substr(entry.value_begin, entry.value_end - entry.value_begin);
  // Only a cut line holds a NUL (its last byte), so only then is it looked for.
  const std::string_view value = line.cut ? stored_value_reading(trimmed) : unquoted_reading(trimmed);
  if (scan.encoding == TextEncoding::eight_bit) {
    const auto from = static_cast<std::size_t>(value.data() - reader.buffer.data());
    return system::take_area(std::move(reader.buffer), from, value.size(), scan.value);
  }
  reader.buffer = {};
  return system::copy_text(value, scan.value);
}

// Looks at the file's first bytes, of the `size` to be read: a UTF-16
// byte-order mark sets the encoding, and `start` is set past it. A file
// shorter than a mark is 8-bit; a UTF-16 file of an odd size ends in half a
// character and is not text.
ScanStatus take_encoding(int fd, std::uint64_t size, ProfileScan& scan, std::uint64_t& start) {
  start = 0;
  char mark[2] = {};
  if (size < sizeof mark) {
    return ScanStatus::done;
  }
  if (!system::read_exactly_at(fd, mark, sizeof mark, 0)) {
    return ScanStatus::read_failed;
  }
  const std::string_view first(mark, sizeof mark);
  if (first != utf16_le_bom && first != utf16_be_bom) {
    return ScanStatus::done;
  }
  if (size % 2 != 0) {
    return ScanStatus::not_text;
  }
  scan.encoding = first == utf16_le_bom ? TextEncoding::utf16_le : TextEncoding::utf16_be;
  start = sizeof mark;
  scan.insert_at = start;
  return ScanStatus::done;
}

// The code units of a file in `encoding`.
CodeUnit code_unit_of(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::eight_bit:
      return CodeUnit::byte;
    case TextEncoding::utf16_le:
      return CodeUnit::utf16_le;
    case TextEncoding::utf16_be:
      return CodeUnit::utf16_be;
  }
  return CodeUnit::byte;
}

// The next line to look at. While the wanted section is still ahead, the
// lines before its header are passed over unread.
LineStatus next_scan_line(LineReader& reader, bool may_skip, std::string_view section, Line& line) {
  if (may_skip && !skip_to_possible_header(reader, section)) {
    return LineStatus::error;
  }
  return next_line(reader, line);
}

}  // namespace

ScanStatus scan_profile(int fd, std::string_view section, std::string_view key, ProfileScan& scan) {
  scan = ProfileScan{};
  // Only the bytes the file holds now are read: see make_line_reader().
  struct stat info = {};
  if (::fstat(fd, &info) != 0) {
    return ScanStatus::read_failed;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t start = 0;
  const ScanStatus encoding = take_encoding(fd, size, scan, start);
  if (encoding != ScanStatus::done) {
    return encoding;
  }
  LineReader reader = make_line_reader(fd, start, size, code_unit_of(scan.encoding));
  Line line;
  bool first_line = true;
  // The lines before the first header belong to no section; section "" is
  // the one of a "[]" header.
  bool in_section = false;

  for (;;) {
    // Until the section is found only its header matters; the lines before
    // it may be passed over whole.
    const bool may_skip = !first_line && !scan.section_found;
    const LineStatus status = next_scan_line(reader, may_skip, section, line);
    if (status == LineStatus::error) {
      return ScanStatus::read_failed;
    }
    if (status == LineStatus::end) {
      break;
    }
    if (first_line) {
      first_line = false;
      if (!line.ending.empty()) {
        scan.line_ending = ending_of(line);
      }
    }

    // A UTF-8 byte-order mark is no mark to a reader: its bytes are part of
    // the first line, which then is no header.
    const ProfileLine parsed = classify_line(line.text);
    if (parsed.kind == LineKind::header) {
      if (in_section) {
        return ScanStatus::done;  // the section ended without the key
      }
      if (!scan.section_found && names_match(parsed.name, section)) {
        in_section = true;
        scan.section_found = true;
        insert_after(scan, line);
      }
    } else if (in_section && parsed.kind == LineKind::entry) {
      if (names_match(parsed.name, key)) {
        return record_entry(scan, parsed, line, reader) ? ScanStatus::done : ScanStatus::read_failed;
      }
      insert_after(scan, line);
    }
    // A section that never appears is appended after the file's last line.
    if (!scan.section_found) {
      insert_after(scan, line);
    }
  }
  if (!scan.section_found && reader.offset > scan.insert_at) {
    // The file's last lines were passed over: all with line endings, unless
    // the skip ended inside the last one.
    scan.insert_at = reader.offset;
    scan.insert_needs_ending = reader.mid_line;
  }
  return ScanStatus::done;
}

}  // namespace vexlo::format
