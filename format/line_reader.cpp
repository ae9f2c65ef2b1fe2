#include "format/line_reader.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/line_syntax.h"
#include "format/utf16_text.h"

namespace vexlo::format {

namespace {

// The first buffer: the whole part when it is small, else 64 KiB (larger
// ones, 128 and 256 KiB, read a 100 MB file no faster here).
constexpr std::size_t largest_first_buffer = std::size_t{64} * 1024;
constexpr std::size_t smallest_first_buffer = 4096;

// Bytes per code unit.
std::size_t width_of(CodeUnit unit) { return unit == CodeUnit::byte ? 1 : 2; }

// The code unit that starts at buffer[at].
std::uint16_t unit_at(const LineReader& reader, std::size_t at) {
  const char* data = reader.buffer.data();
  switch (reader.unit) {
    case CodeUnit::byte:
      return static_cast<unsigned char>(data[at]);
    case CodeUnit::utf16_le:
      return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                        (static_cast<unsigned char>(data[at + 1]) << 8U));
    case CodeUnit::utf16_be:
      return static_cast<std::uint16_t>((static_cast<unsigned char>(data[at]) << 8U) |
                                        static_cast<unsigned char>(data[at + 1]));
  }
  return 0;
}

// One past the last whole code unit in the buffer.
std::size_t whole_end(const LineReader& reader) {
  return reader.end - (reader.end - reader.begin) % width_of(reader.unit);
}

// True for the units that end lines.
bool is_line_break(std::uint16_t unit) { return unit == '\n' || unit == '\r'; }

// True for the units a line is trimmed of.
bool is_blank_unit(std::uint16_t unit) { return unit < 0x80 && is_blank(static_cast<char>(unit)); }

// Moves the unread bytes to the front, grows the buffer when it is full of
// one unfinished line (to no more than the rest of the part can fill), and
// reads more. False on a read error or when memory runs out.
bool refill(LineReader& reader) {
  if (reader.buffer.size == 0) {
    return false;  // the first buffer could not be had: nothing can be read
  }
  if (reader.begin > 0) {
    std::memmove(reader.buffer.data(), reader.buffer.data() + reader.begin, reader.end - reader.begin);
    reader.end -= reader.begin;
    reader.begin = 0;
  }
  const std::uint64_t left = reader.stop_at - reader.read_at;
  if (left == 0) {
    reader.at_eof = true;
    return true;
  }
  if (reader.end == reader.buffer.size) {
    // Twice the size, or just what the rest of the part can fill when that
    // is less than three times the size: at most three times the longest
    // line, and a line the length of the file is held in a buffer its size.
    const std::uint64_t needed = reader.end + left;
    const std::uint64_t doubled = std::uint64_t{2} * reader.buffer.size;
    const std::uint64_t grown = needed <= 3 * std::uint64_t{reader.buffer.size} ? needed : doubled;
    if (grown > SIZE_MAX || !system::resize_buffer(reader.buffer, static_cast<std::size_t>(grown))) {
      return false;  // a line too long for this machine's memory
    }
  }
  const std::size_t room = reader.buffer.size - reader.end;
  const std::size_t wanted = left < room ? static_cast<std::size_t>(left) : room;
  for (;;) {
    const ssize_t got =
        ::pread(reader.fd, reader.buffer.data() + reader.end, wanted, static_cast<off_t>(reader.read_at));
    if (got > 0) {
      reader.end += static_cast<std::size_t>(got);
      reader.read_at += static_cast<std::uint64_t>(got);
      return true;
    }
    if (got == 0) {
      reader.at_eof = true;  // the file shrank since its size was taken
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

// Where the file's data resumes at or after `at`, and where the hole after
// that data begins, both no later than `until`, as the file system tells it.
// Where it cannot tell, all of [at, until) counts as data. The descriptor's
// file offset, which lseek() moves, is put back: the reader does not own it.
void find_data(int fd, std::uint64_t at, std::uint64_t until, std::uint64_t& data, std::uint64_t& hole) {
  data = at;
  hole = until;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) {
    return;
  }
  const off_t found = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
  if (found >= 0) {
    data = std::clamp(static_cast<std::uint64_t>(found), at, until);
    const off_t next_hole = ::lseek(fd, found, SEEK_HOLE);
    if (next_hole >= 0) {
      hole = std::clamp(static_cast<std::uint64_t>(next_hole), data, until);
    }
  } else if (errno == ENXIO) {
    data = until;  // only a hole from `at` to the end of the file
  }
  ::lseek(fd, position, SEEK_SET);
}

// Moves read_at past the hole it is in, if any, in whole code units (all
// NULs, as read); returns the bytes passed over. For callers to whom NULs
// are nothing sought. The file system is asked once per run of data.
std::uint64_t pass_hole(LineReader& reader) {
  if (reader.read_at < reader.data_until || reader.read_at >= reader.stop_at) {
    return 0;
  }
  std::uint64_t data = reader.read_at;
  std::uint64_t hole = reader.stop_at;
  find_data(reader.fd, reader.read_at, reader.stop_at, data, hole);
  const std::uint64_t width = width_of(reader.unit);
  const std::uint64_t passed = (data - reader.read_at) / width * width;
  reader.read_at += passed;
  reader.data_until = data < reader.stop_at ? hole : reader.stop_at;
  return passed;
}

// The windows find_break_byte() searches, from the first to the largest (a
// window this size is still in the first-level cache for its second pass).
constexpr std::size_t first_break_window = 64;
constexpr std::size_t largest_break_window = std::size_t{16} * 1024;

// Index of the first CR or LF byte in [from, to), or `to` when there is none.
// Each window is searched for LF, then for CR only up to that LF, while it is
// still in cache: a long line is read from memory once. The windows start
// small and double, so lines ended by a lone CR do not each search on to a
// distant LF: with one search for LF over the whole rest, reading every line
// of a 100 MB file of lone-CR lines took 1.8 s instead of 0.1 s.
std::size_t find_break_byte(const char* data, std::size_t from, std::size_t to) {
  std::size_t window = first_break_window;
  for (std::size_t at = from; at < to;) {
    const std::size_t stop = to - at > window ? at + window : to;
    const void* lf = std::memchr(data + at, '\n', stop - at);
    const std::size_t lf_at = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : stop;
    const void* cr = std::memchr(data + at, '\r', lf_at - at);
    if (cr != nullptr) {
      return static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    }
    if (lf != nullptr) {
      return lf_at;
    }
    at = stop;
    window = std::min(2 * window, largest_break_window);
  }
  return to;
}

// Where the unit whose low byte may be at `low` starts, when it is one
// (the byte sits where a low byte does, and the high byte is zero); else
// `no_unit`. In a UTF-16 file the units '\n', '\r' and '[' are a byte of
// that value and a zero byte, in the file's order.
constexpr std::size_t no_unit = static_cast<std::size_t>(-1);
std::size_t unit_from_low_byte(const LineReader& reader, std::size_t low) {
  const std::size_t into_unit = (low - reader.begin) % 2;
  if (reader.unit == CodeUnit::utf16_le) {
    return into_unit == 0 && reader.buffer[low + 1] == '\0' ? low : no_unit;
  }
  return into_unit == 1 && reader.buffer[low - 1] == '\0' ? low - 1 : no_unit;
}

// Where the first CR or LF unit in buffer[from, to) starts (both unit
// boundaries), or `to` when there is none.
std::size_t find_line_break(const LineReader& reader, std::size_t from, std::size_t to) {
  const char* data = reader.buffer.data();
  if (reader.unit == CodeUnit::byte) {
    return find_break_byte(data, from, to);
  }
  // The same byte scan, then a look at each CR or LF byte's place and partner.
  for (std::size_t low = from; low < to; ++low) {
    low = find_break_byte(data, low, to);
    if (low < to) {
      const std::size_t start = unit_from_low_byte(reader, low);
      if (start != no_unit && start >= from) {
        return start;
      }
    }
  }
  return to;
}

// Where the first NUL unit in buffer[from, to) starts (both unit
// boundaries), or `to` when there is none.
std::size_t find_nul(const LineReader& reader, std::size_t from, std::size_t to) {
  const char* data = reader.buffer.data();
  if (reader.unit == CodeUnit::byte) {
    const void* found = std::memchr(data + from, '\0', to - from);
    return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : to;
  }
  // Half the bytes of ASCII text in UTF-16 are zero: memchr() would stop at
  // each of them, so the units are looked at one by one.
  for (std::size_t at = from; at < to; at += 2) {
    if (data[at] == '\0' && data[at + 1] == '\0') {
      return at;
    }
  }
  return to;
}

// Passes over the cut line's bytes from just after its NUL up to buffer[to]
// (its line break, or the end of the whole units read): they cannot change
// how the line reads, so they are not kept. What follows `to` moves down.
void drop_cut_tail(LineReader& reader, std::size_t to) {
  const std::size_t kept_end = reader.begin + reader.cut_length;
  std::memmove(reader.buffer.data() + kept_end, reader.buffer.data() + to, reader.end - to);
  reader.end -= to - kept_end;
  reader.dropped += to - kept_end;
}

// Hands out buffer[begin, begin + length) as a line followed by
// ending_units code units; when it was cut, only its first cut_length
// bytes as its text, though its size counts every byte passed over.
LineStatus emit(LineReader& reader, Line& line, std::size_t length, std::size_t ending_units) {
  const std::size_t width = width_of(reader.unit);
  const std::size_t ending_size = ending_units * width;
  const char* start = reader.buffer.data() + reader.begin;
  const std::size_t text_length = reader.cut_length != 0 ? reader.cut_length : length;
  if (reader.unit == CodeUnit::byte) {
    line.text = std::string_view(start, text_length);
    line.ending = std::string_view(start + length, ending_size);
  } else {
    const ByteOrder order = reader.unit == CodeUnit::utf16_le ? ByteOrder::little : ByteOrder::big;
    reader.utf8.clear();
    append_utf16_as_utf8(std::string_view(start, text_length), order, reader.utf8);
    line.text = reader.utf8;
    switch (ending_units) {
      case 0:
        line.ending = "";
        break;
      case 2:
        line.ending = "\r\n";
        break;
      default:
        line.ending = unit_at(reader, reader.begin + length) == '\r' ? "\r" : "\n";
        break;
    }
  }
  line.offset = reader.offset;
  line.stored_size = length + reader.dropped + ending_size;
  line.cut = reader.cut_length != 0;
  reader.begin += length + ending_size;
  reader.offset += line.stored_size;
  reader.searched = 0;
  reader.cut_length = 0;
  reader.dropped = 0;
  return LineStatus::line;
}

// Moves the reader's start forward to buffer[to], passing over what is
// before it.
void pass_to(LineReader& reader, std::size_t to) {
  reader.offset += to - reader.begin;
  reader.begin = to;
  reader.searched = 0;
}

// True when the unit at buffer[at] begins a line: only blanks stand between
// it and the previous line break (or the reader's start, a line start
// unless the skip left it inside a line it ruled out).
bool starts_line(const LineReader& reader, std::size_t at) {
  const std::size_t width = width_of(reader.unit);
  while (at > reader.begin && is_blank_unit(unit_at(reader, at - width))) {
    at -= width;
  }
  return at == reader.begin ? !reader.mid_line : is_line_break(unit_at(reader, at - width));
}

// True when buffer[from, to) holds only blanks (or nothing).
bool only_blanks(const LineReader& reader, std::size_t from, std::size_t to) {
  const std::size_t width = width_of(reader.unit);
  for (std::size_t at = from; at < to; at += width) {
    if (!is_blank_unit(unit_at(reader, at))) {
      return false;
    }
  }
  return true;
}

// Whether the header whose '[' is at buffer[at] may name the section.
enum class HeaderMatch { no, maybe, unread };

// Compares the header's first units with `name` (UTF-8); `unread` when the
// buffer's whole units, which end at `end`, end before they can be told apart. Only ASCII is compared: from
// the name's first other byte on, the header may always match.
HeaderMatch may_name(const LineReader& reader, std::size_t at, std::size_t end, std::string_view name) {
  const std::size_t width = width_of(reader.unit);
  std::size_t from = at + width;
  while (from < end && is_blank_unit(unit_at(reader, from))) {
    from += width;
  }
  for (const char wanted : name) {
    if (reader.unit != CodeUnit::byte && static_cast<unsigned char>(wanted) >= 0x80) {
      return HeaderMatch::maybe;
    }
    if (from >= end) {
      return reader.at_eof ? HeaderMatch::maybe : HeaderMatch::unread;
    }
    const std::uint16_t unit = unit_at(reader, from);
    if (unit > 0xFF || fold_ascii(static_cast<char>(unit)) != fold_ascii(wanted)) {
      return HeaderMatch::no;
    }
    from += width;
  }
  return HeaderMatch::maybe;
}

// Where the unit just after the last line break in buffer[from, to) starts,
// or `from` when there is none.
std::size_t after_last_line_break(const LineReader& reader, std::size_t from, std::size_t to) {
  const std::size_t width = width_of(reader.unit);
  std::size_t at = to;
  while (at > from && !is_line_break(unit_at(reader, at - width))) {
    at -= width;
  }
  return at;
}

// Where the first '[' unit in buffer[from, to) starts, or `to`.
std::size_t find_bracket(const LineReader& reader, std::size_t from, std::size_t to) {
  const char* data = reader.buffer.data();
  for (std::size_t low = from; low < to; ++low) {
    const void* found = std::memchr(data + low, '[', to - low);
    if (found == nullptr) {
      return to;
    }
    low = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    const std::size_t start = reader.unit == CodeUnit::byte ? low : unit_from_low_byte(reader, low);
    if (start != no_unit && start >= from) {
      return start;
    }
  }
  return to;
}

}  // namespace

LineReader make_line_reader(int fd, std::uint64_t from, std::uint64_t until, CodeUnit unit) {
  LineReader reader;
  reader.fd = fd;
  reader.unit = unit;
  reader.offset = from;
  reader.read_at = from;
  reader.stop_at = until > from ? until : from;
  const std::uint64_t part = reader.stop_at - from;
  const std::size_t first_size = part < largest_first_buffer
                                     ? std::max(smallest_first_buffer, static_cast<std::size_t>(part))
                                     : largest_first_buffer;
  if (!system::resize_buffer(reader.buffer, first_size)) {
    reader.buffer.size = 0;  // every read then fails
  }
  return reader;
}

LineStatus next_line(LineReader& reader, Line& line) {
  const std::size_t width = width_of(reader.unit);
  for (;;) {
    const std::size_t end = whole_end(reader);
    const std::size_t from = reader.begin + reader.searched;
    const std::size_t at = find_line_break(reader, from, end);
    if (reader.cut_length == 0) {
      const std::size_t nul = find_nul(reader, from, at);
      if (nul < at) {
        reader.cut_length = nul + width - reader.begin;
      }
    }
    const std::size_t length = at - reader.begin;
    if (at < end) {
      // An LF ends the line; a CR too, with an LF right after it.
      if (unit_at(reader, at) == '\n') {
        return emit(reader, line, length, 1);
      }
      // Whether an LF follows a CR may only be known after the next read.
      if (at + width < end) {
        return emit(reader, line, length, unit_at(reader, at + width) == '\n' ? 2 : 1);
      }
      if (reader.at_eof) {
        return emit(reader, line, length, 1);
      }
    } else if (reader.at_eof) {
      // The last line, without an ending (a stray last byte is dropped).
      return length == 0 ? LineStatus::end : emit(reader, line, length, 0);
    }
    if (reader.cut_length != 0) {
      drop_cut_tail(reader, at);
      // Nothing but the cut line's start is held (no CR waiting for an LF,
      // no half unit): a hole next adds only NULs to what is passed over.
      if (reader.end == reader.begin + reader.cut_length) {
        reader.dropped += pass_hole(reader);
      }
    }
    reader.searched = reader.cut_length != 0 ? reader.cut_length : length;
    if (!refill(reader)) {
      return LineStatus::error;
    }
  }
}

bool skip_to_possible_header(LineReader& reader, std::string_view name) {
  const std::size_t width = width_of(reader.unit);
  // The name's first letter, folded, for a quick look at each header ('\0'
  // when there is none to look for: an empty name, or a UTF-16 file and a
  // name that starts with a character beyond ASCII).
  const bool comparable =
      !name.empty() && (reader.unit == CodeUnit::byte || static_cast<unsigned char>(name[0]) < 0x80);
  const char quick_first = comparable ? fold_ascii(name[0]) : '\0';
  for (;;) {
    const std::size_t end = whole_end(reader);
    std::size_t from = reader.begin + reader.searched;
    std::size_t keep_from = end;  // where the bytes worth keeping start
    while (from < end) {
      const std::size_t at = find_bracket(reader, from, end);
      if (at == end) {
        break;
      }
      // The name first: most headers are ruled out by their first letter,
      // told by the next unit's low byte alone when that is not a blank.
      if (quick_first != '\0' && at + width < end) {
        const char next = reader.buffer[at + (reader.unit == CodeUnit::utf16_be ? width + 1 : width)];
        if (!is_blank(next) && fold_ascii(next) != quick_first) {
          from = at + width;
          continue;
        }
      }
      const HeaderMatch match = may_name(reader, at, end, name);
      if (match != HeaderMatch::no && starts_line(reader, at)) {
        if (match == HeaderMatch::maybe) {
          pass_to(reader, after_last_line_break(reader, reader.begin, at));
          reader.mid_line = false;
          return true;
        }
        keep_from = at;  // read on, then look at this header again
        break;
      }
      from = at + width;
    }
    if (keep_from < end) {
      // The header's line, from its start, is all that is kept.
      pass_to(reader, after_last_line_break(reader, reader.begin, keep_from));
      reader.mid_line = false;
    } else {
      // The buffer's last line, which may be unfinished, is kept only while
      // it may still become a header: a line start and blanks so far.
      const std::size_t last = after_last_line_break(reader, reader.begin, end);
      const bool at_line_start = last > reader.begin || !reader.mid_line;
      if (at_line_start && only_blanks(reader, last, end)) {
        pass_to(reader, last);
        reader.mid_line = false;
        reader.searched = end - last;
      } else {
        pass_to(reader, end);
        reader.mid_line = true;
      }
    }
    if (reader.at_eof) {
      reader.searched = 0;
      return true;
    }
    // Nothing held: a hole next is only NULs, which rule out the line they
    // are in (or start).
    if (reader.end == reader.begin) {
      const std::uint64_t passed = pass_hole(reader);
      if (passed > 0) {
        reader.offset += passed;
        reader.mid_line = true;
      }
    }
    if (!refill(reader)) {
      return false;
    }
  }
}

}  // namespace vexlo::format
