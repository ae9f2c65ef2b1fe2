#ifndef VEXLO_FORMAT_LINE_READER_H
#define VEXLO_FORMAT_LINE_READER_H

// Reads a file descriptor one line at a time through a buffer that holds at
// least the longest line that is handed out (up to its first NUL, below),
// so memory follows that line, never the file.
// One line machine serves 8-bit files and UTF-16 files alike: it works on
// code units, one byte or two (in either order), and looks for line ends and
// headers in the file's own bytes; only the lines handed out of a UTF-16
// file are converted, to UTF-8.
//
// Calling sequence: make a LineReader with the descriptor, the part of the
// file to read and its code units; call next_line() until it returns
// LineStatus::end (or ::error: a read failed, or a line is too long for
// the machine's memory), and skip_to_possible_header() in between to
// pass over lines that cannot matter. Each Line's text stays valid only until
// the next call.
//
// Nothing past the part's end is read, even when the file holds more: given
// the size the file had when it was opened, a file that never ends (some
// /proc files), or one that grows while it is read, cannot make the reader
// read, or hold, more than that size.
//
// Lines end at LF, at CR LF or at a lone CR (code units in a UTF-16 file). A
// last line without an ending is still a line (with an empty ending); a
// UTF-16 file's last byte without its partner is no character and is
// dropped.
//
// Nothing after a line's first NUL unit can change how the line reads (a
// value ends at its first NUL, and a name holding a NUL matches no name
// asked for), so a line is handed out cut just after that NUL, which stays
// in its text; its offset and stored size still cover the whole line. Holes
// in a sparse file read as NULs, so they hold no line end and no '[': where
// the reader only looks for those, it asks the file system where the data
// resumes (lseek SEEK_DATA) and passes over a hole unread. A file system
// that cannot tell is simply read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "system/growing_buffer.h"

namespace vexlo::format {

// How the file's characters are stored.
enum class CodeUnit { byte, utf16_le, utf16_be };

struct LineReader {
  int fd = -1;
  CodeUnit unit = CodeUnit::byte;
  system::GrowingBuffer buffer;
  std::size_t begin = 0;      // first byte not yet handed out (a unit boundary)
  std::size_t end = 0;        // one past the last byte read into the buffer
  std::size_t searched = 0;   // bytes after begin already known to hold nothing sought
  std::uint64_t offset = 0;   // file offset of buffer[begin]
  std::uint64_t read_at = 0;  // file offset of the next byte to read into the buffer
  std::uint64_t stop_at = 0;  // file offset where reading ends
  bool at_eof = false;
  std::string utf8;  // the text of the last UTF-16 line handed out
  // The line being read, once its first NUL unit is found: the bytes kept
  // from begin (up to and with that NUL), and those passed over after them.
  std::size_t cut_length = 0;  // 0: no NUL found yet
  std::uint64_t dropped = 0;
  // True when skip_to_possible_header() left offset inside a line it ruled
  // out and did not keep; at the end, the file's last line had no ending.
  bool mid_line = false;
  // The file holds data, no hole, from read_at up to here (as last asked).
  std::uint64_t data_until = 0;
};

struct Line {
  std::string_view text;          // without its ending (as UTF-8, from a UTF-16 file)
  std::string_view ending;        // "\n", "\r\n", "\r", or "" for an unterminated last line
  std::uint64_t offset = 0;       // file offset of the line's first byte
  std::uint64_t stored_size = 0;  // bytes the whole line and its ending take in the file
  bool cut = false;               // text ends at the line's first NUL ("\0"); more followed it
};

enum class LineStatus { line, end, error };

// A reader of bytes [from, until) of fd, which it does not own or close,
// holding text in `unit`s (`from` is where the first unit starts). Line
// offsets count from the file's start.
LineReader make_line_reader(int fd, std::uint64_t from, std::uint64_t until, CodeUnit unit);

// The next line of the file, or the end, or a read error.
LineStatus next_line(LineReader& reader, Line& line);

// Passes over whole lines, without splitting or converting them, until the
// next one that may be the header of section `name`: its first unit after
// blanks (space, tab, VT, FF) is '[', and the units after that and any
// blanks do not rule `name` (UTF-8) out, ASCII case ignored: they begin with
// the name, and a blank, ']', the line's end or a NUL follows it. Only the
// name's part before any CR or LF is compared, and in a UTF-16 file its part
// before its first character beyond ASCII; after such a part nothing is
// looked at. Each line is looked at once, so the cost is linear in the file
// whatever the name. A line is kept in memory only while it may still be
// that header. Stops instead at the end, where next_line() returns the last
// line if it has no ending and might have been a header (only blanks), or
// LineStatus::end; a last line without an ending that was ruled out is
// passed over, and leaves `mid_line` set. Much faster than next_line() over
// lines that cannot matter. False on a read error.
bool skip_to_possible_header(LineReader& reader, std::string_view name);

}  // namespace vexlo::format

#endif
