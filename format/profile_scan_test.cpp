// What a scan finds where lines are cut at a NUL or run through a hole: the
// answer the whole lines give, with positions that cover the whole lines,
// since a writer replaces a value up to its line's end or inserts after a
// line. The same cases for 8-bit files and for UTF-16 files in either byte
// order.

#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/profile_scan.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {
namespace {

using format::ProfileScan;
using format::TextEncoding;
using namespace std::string_literals;

// Where the text after a hole starts, in characters.
constexpr std::uint64_t far = std::uint64_t{1} << 30U;

// What a scan should find; positions in characters.
struct Found {
  bool section_found;
  bool entry_found;
  std::string value;
  std::uint64_t value_begin;
  std::uint64_t value_end;
  std::uint64_t insert_at;
  bool insert_needs_ending;
  bool operator==(const Found&) const = default;
};

// Shows what was found in failure messages, NULs as \0.
void PrintTo(const Found& found, std::ostream* out) {
  std::string shown;
  for (const char c : found.value) {
    shown += c == '\0' ? "\\0"s : std::string(1, c);
  }
  *out << "{section " << found.section_found << ", entry " << found.entry_found << ", \"" << shown << "\", value ["
       << found.value_begin << ", " << found.value_end << "), insert at " << found.insert_at
       << (found.insert_needs_ending ? " after a line end" : "") << "}";
}

class ProfileScanTest : public ScratchFolder, public ::testing::WithParamInterface<TextEncoding> {
 protected:
  // Bytes per character of the ASCII texts below.
  static std::uint64_t width() { return GetParam() == TextEncoding::eight_bit ? 1 : 2; }

  // The file offset of an ASCII text's character `at`.
  static std::uint64_t offset_of(std::uint64_t at) {
    return (GetParam() == TextEncoding::eight_bit ? 0 : 2) + at * width();
  }

  // ASCII text in the encoding under test, with its byte-order mark when `marked`.
  static std::string encoded(const std::string& ascii, bool marked) {
    if (GetParam() == TextEncoding::eight_bit) {
      return ascii;
    }
    const bool little = GetParam() == TextEncoding::utf16_le;
    std::string bytes = !marked ? "" : little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
      bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
  }

  // What a scan finds in a file holding `head`, then (when `hole`) NULs up
  // to character `far`, left a hole, then `tail`; positions as characters.
  Found scan_of(const std::string& head, bool hole, const std::string& tail, const std::string& section,
                const std::string& key) {
    const std::string path = file("scanned.ini");
    write_bytes(path, encoded(head, true));
    const std::string tail_bytes = encoded(tail, false);
    const std::uint64_t tail_at = offset_of(hole ? far : head.size());
    const int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(::pwrite(fd, tail_bytes.data(), tail_bytes.size(), static_cast<off_t>(tail_at)),
              static_cast<ssize_t>(tail_bytes.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(tail_at + tail_bytes.size())), 0);
    ProfileScan scan;
    EXPECT_EQ(format::scan_profile(fd, section, key, scan), format::ScanStatus::done);
    ::close(fd);
    // Back to characters; the value's place only where there is a value.
    const auto at = [](std::uint64_t offset) { return (offset - offset_of(0)) / width(); };
    const bool has_value = scan.entry_found && scan.entry_has_equals;
    return {scan.section_found,
            has_value,
            std::string(scan.value.view()),
            has_value ? at(scan.value_begin) : 0,
            has_value ? at(scan.value_end) : 0,
            at(scan.insert_at),
            scan.insert_needs_ending};
  }
};

TEST_P(ProfileScanTest, ReadsCutLinesAsTheWholeLines) {
  struct Case {
    std::string name;
    std::string head;
    bool hole;
    std::string tail;
    Found found;
  };
  const std::vector<Case> cases = {
      // The value ends at the NUL; the old value, for a writer, at the line end.
      {"a value", "[S]\nk=v\0x=y  \nz=1\n"s, false, "", {true, true, "v", 6, 13, 4, false}},
      {"blanks before the NUL", "[S]\nk= v \0 \r\n"s, false, "", {true, true, "v ", 7, 11, 4, false}},
      // A key or section name that would hold the NUL matches nothing.
      {"an '=' after the NUL", "[S]\nk\0=v\nk=w\n"s, false, "", {true, true, "w", 11, 12, 9, false}},
      {"a header's name", "[A]\n[S\0]\nk=1\n[S]\nk=2\n"s, false, "", {true, true, "2", 19, 20, 17, false}},
      {"a bare key", "[S]\nk\0\n"s, false, "", {true, false, "", 0, 0, 7, false}},
      {"a last line", "[S]\na=\0b"s, false, "", {true, false, "", 0, 0, 8, true}},
      // A hole reads as NULs, the line running on after it.
      {"a value at a hole", "[S]\nk=", true, "\nx=1\n", {true, true, "", 6, far, 4, false}},
      {"blanks at a hole", "[S]\nk=v  ", true, "w  \r\nz=1\n", {true, true, "v  ", 6, far + 3, 4, false}},
      {"a hole in the section", "[S]\na=1\n", true, "\nk=2\n", {true, true, "2", far + 3, far + 4, far + 1, false}},
      {"a section after a hole",
       "[A]\na=1\n",
       true,
       "\n[S]\nk=2\n",
       {true, true, "2", far + 7, far + 8, far + 5, false}},
      // A missing section goes after the last line, a line end first when
      // that has none, including a line passed over while looking for it.
      {"a hole at the end", "[A]\na=1\n", true, "", {false, false, "", 0, 0, far, true}},
      {"a last line passed over", "[A]\nx=1", false, "", {false, false, "", 0, 0, 7, true}},
      {"a last line ended", "[A]\nx=1\n", false, "", {false, false, "", 0, 0, 8, false}},
      {"a last line of blanks", "[A]\n \t", false, "", {false, false, "", 0, 0, 6, true}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(scan_of(test.head, test.hole, test.tail, "S", "k"), test.found);
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProfileScanTest,
                         ::testing::Values(TextEncoding::eight_bit, TextEncoding::utf16_le, TextEncoding::utf16_be),
                         [](const ::testing::TestParamInfo<TextEncoding>& info) {
                           return info.param == TextEncoding::eight_bit  ? std::string("eight_bit")
                                  : info.param == TextEncoding::utf16_le ? std::string("utf16_le")
                                                                         : std::string("utf16_be");
                         });

}  // namespace
}  // namespace vexlo::testing
