// Line splitting, and skipping to headers, where a line or its ending
// crosses the reader's buffer, where a line is cut at a NUL, and across the
// holes of sparse files: the same cases for 8-bit files and for UTF-16 files
// in either byte order, since one line machine serves them all.

#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "format/line_reader.h"
#include "format/line_syntax.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {
namespace {

using format::CodeUnit;
using format::Line;
using format::LineStatus;
using namespace std::string_literals;

// The bytes the reader's first read fills, in a file larger than that.
constexpr std::size_t first_read = std::size_t{64} * 1024;

// Where the text after a hole starts, in characters: far enough that
// reading the hole would show (a GiB, or two in UTF-16).
constexpr std::uint64_t far = std::uint64_t{1} << 30U;

// A line as handed out, with the whole of it as stored, in the file's bytes
// (or, in the tables below, in characters).
struct StoredLine {
  std::string text;
  std::string ending;
  std::uint64_t offset;
  std::uint64_t stored_size;
  bool cut;
  bool operator==(const StoredLine&) const = default;
};

// Shows a stored line in failure messages, its NULs as \0.
void PrintTo(const StoredLine& line, std::ostream* out) {
  std::string shown;
  for (const char c : line.text) {
    shown += c == '\0' ? "\\0"s : std::string(1, c);
  }
  *out << "{\"" << shown << "\", ending of " << line.ending.size() << ", at " << line.offset << ", " << line.stored_size
       << " bytes" << (line.cut ? ", cut}" : "}");
}

// The bytes this process has read so far (by read() and pread() alike).
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t count = 0;
  while (io >> field >> count) {
    if (field == "rchar:") {
      return count;
    }
  }
  return 0;
}

// True when the file open on fd has a hole before its end: the file system
// made one, and can tell where it is.
bool has_hole(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  return hole >= 0 && hole < size;
}

// A file's text: `head`, then (when `hole`) NULs up to character `far`, left
// a hole, then `tail`.
struct SparseText {
  std::string head;
  bool hole;
  std::string tail;
};

struct ReadLine {
  std::string text;
  std::string ending;
  std::uint64_t offset;
  bool operator==(const ReadLine&) const = default;
};

// Shows a line in failure messages.
void PrintTo(const ReadLine& line, std::ostream* out) {
  *out << "{\"" << line.text << "\", ending of " << line.ending.size() << ", at " << line.offset << "}";
}

class LineReaderTest : public ScratchFolder, public ::testing::WithParamInterface<CodeUnit> {
 protected:
  // Bytes per character of the ASCII texts below.
  static std::size_t width() { return GetParam() == CodeUnit::byte ? 1 : 2; }

  // Where the text starts: after a UTF-16 file's byte-order mark.
  static std::size_t start() { return GetParam() == CodeUnit::byte ? 0 : 2; }

  // The file offset of an ASCII text's character `at`.
  static std::uint64_t offset_of(std::size_t at) { return start() + at * width(); }

  // The characters that fill the reader's first read.
  static std::size_t first_read_characters() { return first_read / width(); }

  // A file holding ASCII text in the code units under test.
  static std::string encoded(const std::string& ascii) {
    if (GetParam() == CodeUnit::byte) {
      return ascii;
    }
    std::string bytes = GetParam() == CodeUnit::utf16_le ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
      bytes += GetParam() == CodeUnit::utf16_le ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
  }

  // A reader of a file holding `ascii`, in the code units under test.
  format::LineReader reader_of(const std::string& ascii, int& fd) {
    const std::string path = file("lines");
    const std::string bytes = encoded(ascii);
    write_bytes(path, bytes);
    fd = ::open(path.c_str(), O_RDONLY);
    return format::make_line_reader(fd, start(), bytes.size(), GetParam());
  }

  // A reader of a file holding `text`, in the code units under test, and
  // with a hole where the file system makes one.
  format::LineReader sparse_reader_of(const SparseText& text, int& fd) {
    const std::string path = file("sparse");
    write_bytes(path, encoded(text.head));
    const std::string tail = encoded(text.tail).substr(start());
    const std::uint64_t tail_at = offset_of(text.hole ? far : text.head.size());
    fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tail_at)), static_cast<ssize_t>(tail.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(tail_at + tail.size())), 0);
    return format::make_line_reader(fd, start(), tail_at + tail.size(), GetParam());
  }

  // A line given in characters, as it lies in the file.
  static StoredLine in_file(StoredLine line) {
    line.offset = offset_of(line.offset);
    line.stored_size *= width();
    return line;
  }

  // The lines given in characters, as they lie in the file.
  static std::vector<StoredLine> in_file(const std::vector<StoredLine>& lines) {
    std::vector<StoredLine> stored;
    stored.reserve(lines.size());
    for (const StoredLine& line : lines) {
      stored.push_back(in_file(line));
    }
    return stored;
  }

  // Checks what reading a file with the reader cost: its buffer no larger
  // than its first read or three times the longest text it handed out
  // (`longest`, in characters), however long the lines were; and, when the
  // file has a hole, no more than a MiB of it read.
  static void expect_cost(const format::LineReader& reader, int fd, std::size_t longest, std::uint64_t read) {
    EXPECT_LE(reader.buffer.size, std::max(first_read, 3 * longest * width()));
    if (has_hole(fd)) {
      EXPECT_LT(read, std::uint64_t{1} << 20U);
    }
  }

  // Every line of a file holding `ascii`.
  std::vector<ReadLine> lines_of(const std::string& ascii) {
    int fd = -1;
    format::LineReader reader = reader_of(ascii, fd);
    std::vector<ReadLine> lines;
    Line line;
    LineStatus status;
    while ((status = format::next_line(reader, line)) == LineStatus::line) {
      lines.push_back({std::string(line.text), std::string(line.ending), line.offset});
    }
    ::close(fd);
    EXPECT_EQ(status, LineStatus::end);
    return lines;
  }

  // The line the reader stops at when skipping to a possible header of
  // `name` in a file holding `ascii`; an empty text when it reaches the end.
  ReadLine skipped_to(const std::string& ascii, std::string_view name) {
    int fd = -1;
    format::LineReader reader = reader_of(ascii, fd);
    EXPECT_TRUE(format::skip_to_possible_header(reader, name));
    Line line;
    ReadLine stop{"", "", reader.offset};
    if (format::next_line(reader, line) == LineStatus::line) {
      stop = {std::string(line.text), std::string(line.ending), line.offset};
    }
    ::close(fd);
    return stop;
  }

  // The line of the first header that names `name`, found as a scan finds
  // it: skipping to a line that may be the header, reading it, and skipping
  // again when it is not; none at the end. With `skip` false, every line is
  // read instead, which no shortcut of the skip can change.
  std::optional<ReadLine> header_of(const std::string& ascii, std::string_view name, bool skip) {
    int fd = -1;
    format::LineReader reader = reader_of(ascii, fd);
    std::optional<ReadLine> found;
    Line line;
    while ((!skip || format::skip_to_possible_header(reader, name)) &&
           format::next_line(reader, line) == LineStatus::line) {
      const format::ProfileLine parsed = format::classify_line(line.text);
      if (parsed.kind == format::LineKind::header && format::names_match(parsed.name, name)) {
        found = ReadLine{std::string(line.text), std::string(line.ending), line.offset};
        break;
      }
    }
    ::close(fd);
    return found;
  }
};

TEST_P(LineReaderTest, SplitsAtEveryKindOfEnding) {
  const std::vector<ReadLine> expected = {{"a", "\n", offset_of(0)},  {"b", "\r\n", offset_of(2)},
                                          {"c", "\r", offset_of(5)},  {"", "\r", offset_of(7)},
                                          {"", "\r\n", offset_of(8)}, {"d", "", offset_of(10)}};
  EXPECT_EQ(lines_of("a\nb\r\nc\r\r\r\nd"), expected);
  EXPECT_TRUE(lines_of("").empty());
}

TEST_P(LineReaderTest, KeepsCrLfTogetherAcrossTheBufferEdge) {
  // Put the CR last in the first read, and on either side of that.
  const std::size_t edge = first_read_characters();
  for (const std::size_t cr_at : {edge - 1, edge - 2, edge}) {
    SCOPED_TRACE(cr_at);
    const std::string first(cr_at, 'x');
    const std::vector<ReadLine> expected = {{first, "\r\n", offset_of(0)}, {"y", "\r", offset_of(cr_at + 2)}};
    EXPECT_EQ(lines_of(first + "\r\ny\r"), expected);
  }
}

TEST_P(LineReaderTest, FindsEndingsNearAndFar) {
  // Every line length up to 600 and a few long ones, each with every ending,
  // since the search for an ending steps through the buffer in widening
  // windows; then lines ended by a lone CR far before the next LF.
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 600; ++length) {
    lengths.push_back(length);
  }
  lengths.insert(lengths.end(), {8191, 8192, 8193, 16383, 16384, 16385, 40000});
  std::string ascii;
  std::vector<ReadLine> expected;
  for (const std::size_t length : lengths) {
    for (const std::string ending : {"\n", "\r", "\r\n"}) {
      expected.push_back({std::string(length, 'x'), ending, offset_of(ascii.size())});
      ascii += std::string(length, 'x') + ending;
    }
  }
  for (int count = 0; count < 1000; ++count) {
    expected.push_back({"c", "\r", offset_of(ascii.size())});
    ascii += "c\r";
  }
  expected.push_back({"d", "\n", offset_of(ascii.size())});
  ascii += "d\n";
  EXPECT_EQ(lines_of(ascii), expected);
}

TEST_P(LineReaderTest, ReadsLinesLongerThanTheBuffer) {
  const std::string huge(2'500'000, 'h');
  const std::vector<ReadLine> expected = {
      {"s", "\n", offset_of(0)}, {huge, "\r\n", offset_of(2)}, {huge, "", offset_of(huge.size() + 4)}};
  EXPECT_EQ(lines_of("s\n" + huge + "\r\n" + huge), expected);
}

// The text of a line ends just after its first NUL, which stays; its
// offset and stored size cover the whole line, as far as its ending. What
// follows the NUL is not kept, and a hole there is passed over unread.
TEST_P(LineReaderTest, CutsALineAfterItsFirstNul) {
  const std::size_t edge = first_read_characters();
  const std::string long_x(300'000, 'x');
  struct Case {
    std::string name;
    SparseText text;
    std::vector<StoredLine> lines;  // offsets and sizes in characters
  };
  const std::vector<Case> cases = {
      {"a value", {"k=v\0w=x\r\nnext\n"s, false, ""}, {{"k=v\0"s, "\r\n", 0, 9, true}, {"next", "\n", 9, 5, false}}},
      {"a NUL first", {"\0[S]\n"s, false, ""}, {{"\0"s, "\n", 0, 5, true}}},
      {"a header's name", {"[S\0]\n"s, false, ""}, {{"[S\0"s, "\n", 0, 5, true}}},
      {"before a lone CR", {"ab\0\rc"s, false, ""}, {{"ab\0"s, "\r", 0, 4, true}, {"c", "", 4, 1, false}}},
      {"only the first NUL", {"a\0\0b\0\n"s, false, ""}, {{"a\0"s, "\n", 0, 6, true}}},
      {"the last line", {"x\n=\0tail"s, false, ""}, {{"x", "\n", 0, 2, false}, {"=\0"s, "", 2, 6, true}}},
      {"before a long tail",
       {"k=\0"s + long_x + "\r\ny", false, ""},
       {{"k=\0"s, "\r\n", 0, 300'005, true}, {"y", "", 300'005, 1, false}}},
      {"after a long start",
       {long_x + "\0"s + long_x + "\nz", false, ""},
       {{long_x + "\0"s, "\n", 0, 600'002, true}, {"z", "", 600'002, 1, false}}},
      // The CR is the last unit of the first read: its LF comes with the next.
      {"a CR LF across the first read's edge",
       {"k=\0"s + std::string(edge - 4, 'x') + "\r\nz\n", false, ""},
       {{"k=\0"s, "\r\n", 0, edge + 1, true}, {"z", "\n", edge + 1, 2, false}}},
      {"at a hole",
       {"[S]\nk=v", true, "x\r\nnext\n"},
       {{"[S]", "\n", 0, 4, false}, {"k=v\0"s, "\r\n", 4, far - 1, true}, {"next", "\n", far + 3, 5, false}}},
      {"a hole's own line",
       {"a=1\n", true, "\nb=2\n"},
       {{"a=1", "\n", 0, 4, false}, {"\0"s, "\n", 4, far - 3, true}, {"b=2", "\n", far + 1, 4, false}}},
      {"a hole at the end", {"a=1\n", true, ""}, {{"a=1", "\n", 0, 4, false}, {"\0"s, "", 4, far - 4, true}}},
      {"holes in two lines",
       {"a\0\n\0"s, true, "\n\0\n"s},
       {{"a\0"s, "\n", 0, 3, true}, {"\0"s, "\n", 3, far - 2, true}, {"\0"s, "\n", far + 1, 2, true}}},
      // A CR just before the hole (in an 8-bit file, the first read's last
      // byte) is a lone CR: the LF after the hole is a line of its own.
      {"a CR before a hole",
       {"k=\0"s + std::string(edge - 4, 'x') + "\r", true, "\nz"},
       {{"k=\0"s, "\r", 0, edge, true}, {"\0"s, "\n", edge, far + 1 - edge, true}, {"z", "", far + 1, 1, false}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int fd = -1;
    format::LineReader reader = sparse_reader_of(test.text, fd);
    const std::uint64_t read_before = bytes_read_so_far();
    std::vector<StoredLine> lines;
    std::size_t longest = 0;
    Line line;
    LineStatus status;
    while ((status = format::next_line(reader, line)) == LineStatus::line) {
      lines.push_back({std::string(line.text), std::string(line.ending), line.offset, line.stored_size, line.cut});
      longest = std::max(longest, line.text.size());
    }
    expect_cost(reader, fd, longest, bytes_read_so_far() - read_before);
    ::close(fd);
    EXPECT_EQ(status, LineStatus::end);
    EXPECT_EQ(lines, in_file(test.lines));
  }
}

TEST_P(LineReaderTest, SkipsToTheFirstLineThatMayBeTheHeader) {
  // Passed over: '[' not first on its line, other names (any case of the
  // name does stop), a '[' inside values and comments.
  const std::string before = "a=[Sec]\n; [Sec]\n[Other]\r\n\t[Se]\rx[Sec]\n";
  EXPECT_EQ(skipped_to(before + " \t[ sEC ] x\r\nk=1\n", "Sec"), (ReadLine{" \t[ sEC ] x", "\r\n", offset_of(38)}));
  // A header that only begins with the name is passed over; one where the
  // name is followed by blanks, ']' or the line's end is for the caller.
  EXPECT_EQ(skipped_to(before + "[Section]\n[sec \t]x\n", "Sec"), (ReadLine{"[sec \t]x", "\n", offset_of(48)}));
  EXPECT_EQ(skipped_to(before + "[Sec ion]\n", "Sec"), (ReadLine{"[Sec ion]", "\n", offset_of(38)}));
  EXPECT_EQ(skipped_to(before + "[Sec\r\n", "Sec"), (ReadLine{"[Sec", "\r\n", offset_of(38)}));
  // No such header: the end, where a last line without an ending is handed
  // out only while it might have been a header (blanks).
  EXPECT_EQ(skipped_to(before + "last", "Sec"), (ReadLine{"", "", offset_of(42)}));
  EXPECT_EQ(skipped_to(before + " \t", "Sec"), (ReadLine{" \t", "", offset_of(38)}));
  EXPECT_EQ(skipped_to(before, "Sec"), (ReadLine{"", "", offset_of(38)}));
}

// A line that cannot be the header is not kept while it is passed over, nor
// is a hole read: the skip holds no more than its first read, and what is
// kept is a line that may still be the header (blanks, or '[' and the start
// of the name). It tells when the file ended inside a line it passed over.
TEST_P(LineReaderTest, SkipsWithoutKeepingWhatCannotBeTheHeader) {
  const std::string long_x(1'000'000, 'x');
  struct Case {
    std::string name;
    SparseText text;  // its first line is read before the skip, as a scan does
    std::string section;
    std::optional<StoredLine> stop;  // in characters; none: the end
    std::uint64_t end_offset;        // the reader's offset at the end (characters)
    bool mid_line;
  };
  const std::vector<Case> cases = {
      {"a long line",
       {"[A]\n" + long_x + "\n[S]\n", false, ""},
       "s",
       StoredLine{"[S]", "\n", 1'000'005, 4, false},
       0,
       false},
      {"a long other header",
       {"[A]\n[Other" + long_x + "]\n[S]\n", false, ""},
       "s",
       StoredLine{"[S]", "\n", 1'000'012, 4, false},
       0,
       false},
      {"a '[' later in a long line", {"[A]\na" + long_x + "[S]\n", false, ""}, "s", std::nullopt, 1'000'009, false},
      {"a long last line", {"[A]\n" + long_x, false, ""}, "s", std::nullopt, 1'000'004, true},
      {"a hole", {"[A]\na=1\n", true, "\n[S]\nk=2\n"}, "s", StoredLine{"[S]", "\n", far + 1, 4, false}, 0, false},
      {"blanks and a hole",
       {"[A]\n \t", true, "\n  [s]\n"},
       "s",
       StoredLine{"  [s]", "\n", far + 1, 6, false},
       0,
       false},
      {"a '[' after a hole", {"[A]\n", true, "[S]\nk=2\n"}, "s", std::nullopt, far + 8, false},
      {"a hole inside a name", {"[A]\n[S", true, "x]\n"}, "sx", std::nullopt, far + 3, false},
      {"a hole after a name", {"[A]\n[S", true, "]\n"}, "s", StoredLine{"[S\0"s, "\n", 4, far - 2, true}, 0, false},
      {"a hole at the end", {"[A]\na=1\n", true, ""}, "s", std::nullopt, far, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int fd = -1;
    format::LineReader reader = sparse_reader_of(test.text, fd);
    const std::uint64_t read_before = bytes_read_so_far();
    Line line;
    ASSERT_EQ(format::next_line(reader, line), LineStatus::line);  // as a scan does: the first line is read
    EXPECT_TRUE(format::skip_to_possible_header(reader, test.section));
    const std::uint64_t end_offset = reader.offset;
    const bool mid_line = reader.mid_line;
    std::optional<StoredLine> stop;
    if (format::next_line(reader, line) == LineStatus::line) {
      stop = StoredLine{std::string(line.text), std::string(line.ending), line.offset, line.stored_size, line.cut};
    }
    expect_cost(reader, fd, 0, bytes_read_so_far() - read_before);
    ::close(fd);
    if (test.stop) {
      EXPECT_EQ(stop, in_file(*test.stop));
    } else {
      EXPECT_EQ(stop, std::nullopt);
      EXPECT_EQ(end_offset, offset_of(test.end_offset));
      EXPECT_EQ(mid_line, test.mid_line);
    }
  }
}

TEST_P(LineReaderTest, SkipsToAHeaderAcrossTheBufferEdge) {
  // Put the header's '[', its blanks, its name or the line ending before it
  // on either side of the first read's edge.
  const std::size_t edge = first_read_characters();
  for (std::size_t filler = edge - 16; filler <= edge + 4; ++filler) {
    SCOPED_TRACE(filler);
    const std::string first = "a=" + std::string(filler - 3, 'x') + "\r";
    const std::string bytes = first + "\n  [Target]\r\n[Targ]\n";
    EXPECT_EQ(skipped_to(bytes, "target"), (ReadLine{"  [Target]", "\r\n", offset_of(filler + 1)}));
    EXPECT_EQ(skipped_to(first + "\n[Targ]\n", "target"), (ReadLine{"", "", offset_of(filler + 8)}));
  }
}

// Names and lines where the header search could go wrong: names that begin
// with '[', lines of many '[', blanks, ']' inside, names that begin a line
// or that a line begins, names longer than the first read. The skip must
// stop at the same header as reading every line does.
TEST_P(LineReaderTest, FindsTheSameHeaderAsReadingEveryLine) {
  const std::string run(4095, '[');
  const std::string huge_run(70'000, '[');
  const auto brackets = [](std::size_t count) { return std::string(count, '['); };
  struct Case {
    std::string name;
    std::string text;
    std::string section;
    std::optional<std::string> header;  // the text of the line found; none: not found
  };
  const std::vector<Case> cases = {
      {"'[' then x among lines of '['",
       brackets(5000) + "\r\n" + brackets(4096) + "\n[" + brackets(4094) + "x]\n[" + run + "x]\r\nk=1\n", run + "x",
       "[" + run + "x]"},
      {"'[' then X, no ']'", brackets(8000) + "\n[" + run + "X\n", run + "x", "[" + run + "X"},
      {"one '[' too many", "[" + run + "[x]\n", run + "x", std::nullopt},
      {"one '[' too few", "[" + brackets(4094) + "x]\n", run + "x", std::nullopt},
      {"blanks around", "[ \t" + run + "x \t] y\n", run + "x", "[ \t" + run + "x \t] y"},
      {"a blank inside the run", "[" + brackets(2000) + " " + brackets(2095) + "x]\n", run + "x", std::nullopt},
      {"a line of '[' and a name of one", brackets(5000) + "\n[[\n", "[", "[["},
      {"lines of '[' before another header", brackets(20) + "\n" + brackets(3) + "\r[S]\n", "s", "[S]"},
      {"'[' in the middle of lines", "a=" + brackets(3000) + "\n;[[x]\n x[[x]\n[[x]\n", "[x", "[[x]"},
      {"a name of '[' after blanks", "[ [x]\n", "[x", "[ [x]"},
      {"a blank after the name's '['", "[[ x]\n", "[x", std::nullopt},
      {"the same, asked for", "[[ x]\n", "[ x", "[[ x]"},
      {"a name with '[' is not the name without", "[[x]\n", "x", std::nullopt},
      {"']' ends the name", "[a]b]\n", "a]b", std::nullopt},
      {"the name before ']'", "[a]b]\n", "a", "[a]b]"},
      {"']' inside the name", "[[a]]\n", "[a", "[[a]]"},
      {"a line that is the start of the name", "[ab\n[abc]\n", "abc", "[abc]"},
      {"a line that starts with the name", "[abcd]\n[abc\n", "abc", "[abc"},
      {"text after ']'", "[abc ] x\n", "abc", "[abc ] x"},
      {"a NUL after the name", "[abc\0]\n[abc]\n"s, "abc", "[abc]"},
      {"a blank and more after the name", "[abc\tx]\n[abc\t]\n", "abc", "[abc\t]"},
      {"the empty name", "[a]\n[ \t]\n", "", "[ \t]"},
      {"a tab in the name asked for", "[\ta]\n[a]\n", "\ta", std::nullopt},
      {"a line break in the name asked for", "[a\nb]\n[a\r\nb]\n", "a\nb", std::nullopt},
      {"a name longer than the first read", "[" + huge_run + "[\n[" + huge_run + "x]\n", huge_run + "x",
       "[" + huge_run + "x]"},
      {"a line longer than the first read", "[" + huge_run + "\n[" + run + "x\n", run + "x", "[" + run + "x"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::optional<ReadLine> every_line = header_of(test.text, test.section, false);
    EXPECT_EQ(every_line.has_value(), test.header.has_value());
    if (every_line && test.header) {
      EXPECT_EQ(every_line->text, *test.header);
    }
    EXPECT_EQ(header_of(test.text, test.section, true), every_line);
  }
}

// A UTF-16 header is compared by its ASCII characters only; a name with
// other characters stops at every header that starts like it.
TEST_P(LineReaderTest, ComparesOnlyTheAsciiStartOfAName) {
  if (GetParam() == CodeUnit::byte) {
    GTEST_SKIP() << "8-bit names are compared byte for byte";
  }
  EXPECT_EQ(skipped_to("[Ab]\n[Ac]\n", "Ac\xC3\xA9"), (ReadLine{"[Ac]", "\n", offset_of(5)}));
  EXPECT_EQ(skipped_to("[Ab]\n[Xc]\n", "\xC3\xA9"), (ReadLine{"[Ab]", "\n", offset_of(0)}));
}

INSTANTIATE_TEST_SUITE_P(CodeUnits, LineReaderTest,
                         ::testing::Values(CodeUnit::byte, CodeUnit::utf16_le, CodeUnit::utf16_be),
                         [](const ::testing::TestParamInfo<CodeUnit>& info) {
                           return info.param == CodeUnit::byte       ? std::string("bytes")
                                  : info.param == CodeUnit::utf16_le ? std::string("utf16_le")
                                                                     : std::string("utf16_be");
                         });

}  // namespace
}  // namespace vexlo::testing
