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

// Where the run of blanks just before buffer[at] starts (`at` when there is
// none), going back no further than the reader's start.
std::size_t blanks_start(const LineReader& reader, std::size_t at) {
  const std::size_t width = width_of(reader.unit);
  while (at > reader.begin && is_blank_unit(unit_at(reader, at - width))) {
    at -= width;
  }
  return at;
}

// True when the unit at buffer[at] begins a line: only blanks stand between
// it and the previous line break (or the reader's start, a line start
// unless the skip left it inside a line it ruled out). Only the blanks are
// looked at, so a long line costs nothing here.
bool starts_line(const LineReader& reader, std::size_t at) {
  const std::size_t first = blanks_start(reader, at);
  return first == reader.begin ? !reader.mid_line : is_line_break(unit_at(reader, first - width_of(reader.unit)));
}

// The part of a name asked for that the search compares with headers: up to
// its first CR or LF, since no header's line holds one (a compare that went
// on would run into the next lines, and could cost the whole name at every
// line), and in a UTF-16 file up to its first byte beyond ASCII, where
// comparing would take a conversion. A header that matches this part may be
// the section; the caller reads it to know.
std::string_view compared_part(std::string_view name, CodeUnit unit) {
  std::size_t length = 0;
  while (length < name.size() && !is_line_break(static_cast<unsigned char>(name[length])) &&
         (unit == CodeUnit::byte || static_cast<unsigned char>(name[length]) < 0x80)) {
    ++length;
  }
  return name.substr(0, length);
}

// True when the units from buffer[from], one per byte of `part`, read as
// `part` (ASCII letters folded; in a UTF-16 file, every unit below 0x100).
// Each unit is looked at, without a branch that ends the loop, so the
// compiler makes vector code of it; callers compare a block at a time.
bool units_read_as(const LineReader& reader, std::size_t from, std::string_view part) {
  const char* data = reader.buffer.data() + from;
  unsigned differ = 0;
  if (reader.unit == CodeUnit::byte) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      differ |= static_cast<unsigned char>(fold_ascii(data[i]) ^ fold_ascii(part[i]));
    }
    return differ == 0;
  }
  const char* low = data + (reader.unit == CodeUnit::utf16_le ? 0 : 1);
  const char* high = data + (reader.unit == CodeUnit::utf16_le ? 1 : 0);
  for (std::size_t i = 0; i < part.size(); ++i) {
    differ |= static_cast<unsigned char>(fold_ascii(low[2 * i]) ^ fold_ascii(part[i])) |
              static_cast<unsigned char>(high[2 * i]);
  }
  return differ == 0;
}

// Whether the header whose '[' is at buffer[at] may name the section.
enum class HeaderMatch { no, maybe, unread };

// Units compared at a time: few enough that a header ruled out early costs
// little, many enough for vector code.
constexpr std::size_t compare_block = 64;

// Compares the header's units after its '[' and blanks with `part` (from
// compared_part()); `unread` when the buffer's whole units, which end at
// `end`, end before they can be told apart. When `part` is the whole name,
// the unit after it must end the name too (a blank, ']', a line break or a
// NUL, which the caller tells apart), so a line that merely begins with the
// name is ruled out here, not read. Each header line is compared once, never
// further than its length or the part's, so the search is linear in the
// file whatever the name: the last unit of the part is looked at first,
// which rules out at once the lines shorter than the part (a line of '['
// against a name of 4,095 '[' and an 'x' is told by where the 'x' should
// be), then the rest in blocks from the start.
HeaderMatch may_name(const LineReader& reader, std::size_t at, std::size_t end, std::string_view part,
                     bool whole_name) {
  const std::size_t width = width_of(reader.unit);
  std::size_t from = at + width;
  while (from < end && is_blank_unit(unit_at(reader, from))) {
    from += width;
  }
  const std::size_t available = (end - from) / width;
  if (!part.empty() && available >= part.size()) {
    const std::uint16_t last = unit_at(reader, from + (part.size() - 1) * width);
    if (last > 0xFF || fold_ascii(static_cast<char>(last)) != fold_ascii(part.back())) {
      return HeaderMatch::no;
    }
  }
  for (std::size_t done = 0; done < part.size();) {
    if (done == available) {
      return reader.at_eof ? HeaderMatch::maybe : HeaderMatch::unread;
    }
    const std::size_t count = std::min({compare_block, part.size() - done, available - done});
    if (!units_read_as(reader, from + done * width, part.substr(done, count))) {
      return HeaderMatch::no;
    }
    done += count;
  }
  if (!whole_name) {
    return HeaderMatch::maybe;
  }
  if (available == part.size()) {
    return reader.at_eof ? HeaderMatch::maybe : HeaderMatch::unread;
  }
  const std::uint16_t after = unit_at(reader, from + part.size() * width);
  const bool name_ends = is_blank_unit(after) || after == ']' || is_line_break(after) || after == 0;
  return name_ends ? HeaderMatch::maybe : HeaderMatch::no;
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

// Where the first CR or LF unit in buffer[from, to) starts, or `to`, as
// find_line_break() finds it, but the first few units are looked at one by
// one: in a file of short lines of '[' the line's end is that near, and a
// search call costs more than the look.
constexpr std::size_t near_units = 8;
std::size_t line_end_after(const LineReader& reader, std::size_t from, std::size_t to) {
  const std::size_t width = width_of(reader.unit);
  const std::size_t near_end = std::min(to, from + near_units * width);
  for (std::size_t at = from; at < near_end; at += width) {
    if (is_line_break(unit_at(reader, at))) {
      return at;
    }
  }
  return find_line_break(reader, near_end, to);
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
  const std::string_view part = compared_part(name, reader.unit);
  // The part's first letter, folded, for a quick look at each header ('\0'
  // when there is none to look for).
  const char quick_first = part.empty() ? '\0' : fold_ascii(part[0]);
  for (;;) {
    const std::size_t end = whole_end(reader);
    std::size_t from = reader.begin + reader.searched;
    std::size_t keep_from = end;  // where the bytes worth keeping start
    while (from < end) {
      const std::size_t at = find_bracket(reader, from, end);
      if (at == end) {
        break;
      }
      // A '[' inside a line: the line's first '[', if it had one, was
      // looked at already (it is the last one found), so nothing more of
      // this line matters, and the search goes on after its end. Looking at
      // each '[' of a line of them would cost a search per '['.
      if (!starts_line(reader, at)) {
        from = line_end_after(reader, at + width, end);
        continue;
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
      const HeaderMatch match = may_name(reader, at, end, part, part.size() == name.size());
      if (match == HeaderMatch::maybe) {
        pass_to(reader, blanks_start(reader, at));
        reader.mid_line = false;
        return true;
      }
      if (match == HeaderMatch::unread) {
        keep_from = at;  // read on, then look at this header again
        break;
      }
      from = at + width;
    }
    if (keep_from < end) {
      // The header's line, from its start, is all that is kept.
      pass_to(reader, blanks_start(reader, keep_from));
      reader.mid_line = false;
    } else if (starts_line(reader, end)) {
      // The buffer's last line, which may be unfinished, is kept only while
      // it may still become a header: a line start and blanks so far.
      const std::size_t last = blanks_start(reader, end);
      pass_to(reader, last);
      reader.mid_line = false;
      reader.searched = end - last;
    } else {
      pass_to(reader, end);
      reader.mid_line = true;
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
