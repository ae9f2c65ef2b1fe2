// Line splitting, and skipping to headers, where a line or its ending
// crosses the reader's buffer: the same cases for 8-bit files and for UTF-16
// files in either byte order, since one line machine serves them all.

#include <fcntl.h>
#include <unistd.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "format/line_reader.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {
namespace {

using format::CodeUnit;
using format::Line;
using format::LineStatus;

// The bytes the reader's first read fills, in a file larger than that.
constexpr std::size_t first_read = std::size_t{64} * 1024;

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

TEST_P(LineReaderTest, SkipsToTheFirstLineThatMayBeTheHeader) {
  // Passed over: '[' not first on its line, other names (any case of the
  // name does stop), a '[' inside values and comments.
  const std::string before = "a=[Sec]\n; [Sec]\n[Other]\r\n\t[Se]\rx[Sec]\n";
  EXPECT_EQ(skipped_to(before + " \t[ sEC ] x\r\nk=1\n", "Sec"), (ReadLine{" \t[ sEC ] x", "\r\n", offset_of(38)}));
  // Only the units of the name are compared: what follows is for the caller.
  EXPECT_EQ(skipped_to(before + "[Section]\n", "Sec"), (ReadLine{"[Section]", "\n", offset_of(38)}));
  // No such header: the last line without an ending, or the end.
  EXPECT_EQ(skipped_to(before + "last", "Sec"), (ReadLine{"last", "", offset_of(38)}));
  EXPECT_EQ(skipped_to(before, "Sec"), (ReadLine{"", "", offset_of(38)}));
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
