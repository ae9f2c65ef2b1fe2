// The tool's memory follows the longest line: a run holds each long value
// in one area and gives an area back once it is done with it, so the
// five-argument form, which holds the source's value, the destination's and
// the one made of them, fits in an address space a few times the longest
// line. The tool runs under that limit (util-linux's prlimit) and must
// still write exactly what it should.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"
#include "testing/utf16_file.h"

namespace vexlo::testing {
namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20U;

class MemoryBound : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    const std::string reason = sanitized_tool("and AddressSanitizer reserves terabytes of address space");
    if (!reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }

  // Runs the tool with these arguments, ended after 60 s, its address space
  // limited to `limit` bytes.
  static ProgramRun vexlo_within(std::size_t limit, const std::vector<std::string>& arguments) {
    std::vector<std::string> limited = {"60", "prlimit", "--as=" + std::to_string(limit), "--", tool_under_test()};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    return run_program("timeout", limited);
  }
};

// Source and destination each hold a 64 MiB value on their one long line,
// and the value written is as long. The source's value, the destination's
// and the one made of them take 192 MiB; 256 MiB leaves room for the
// program itself, but not for a fourth copy of the value.
TEST_F(MemoryBound, FiveArgumentsWithA64MiBValueFitInFourTimesTheValue) {
  const std::string source_tail(64 * mebibyte, 'v');
  write_bytes(file("src.ini"), "[S]\r\nk=D:\\Apps\\" + source_tail + "\r\n");
  write_bytes(file("dest.ini"), "[S]\r\nk=E:\\Pool\\" + std::string(64 * mebibyte, 'w') + "\r\n");

  const ProgramRun run = vexlo_within(256 * mebibyte, {file("src.ini"), file("dest.ini"), "S", "k", "1"});
  const std::string expected = "E:\\Pool\\" + source_tail;
  EXPECT_TRUE(run.out == expected_banner() + written(expected)) << run.out.substr(0, 200);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(read_bytes(file("dest.ini")) == "[S]\r\nk=" + expected + "\r\n");
}

// A UTF-16 value of 8 Mi characters of three UTF-8 bytes each: 16 MiB in
// the file, 24 MiB as the UTF-8 the tool handles. Reading a UTF-16 line
// holds its code units and its UTF-8 at once, and a string that grows by
// doubling reserves up to twice what it holds: 120 MiB (five times the
// UTF-8) is room enough for the three values, not for the copies there were.
TEST_F(MemoryBound, FiveArgumentsWithAUtf16ValueFitInFiveTimesItsUtf8) {
  std::string source_tail;
  source_tail.reserve(24 * mebibyte);
  for (std::size_t n = 0; n < 8 * mebibyte; ++n) {
    source_tail += "\xE2\x82\xAC";  // the euro sign
  }
  write_bytes(file("src.ini"), utf16_file("[S]\r\nk=D:\\Apps\\" + source_tail + "\r\n", Utf16Order::little_endian));
  write_bytes(file("dest.ini"), utf16_file("[S]\r\nk=E:\\Pool\\" + source_tail + "\r\n", Utf16Order::little_endian));

  const ProgramRun run = vexlo_within(120 * mebibyte, {file("src.ini"), file("dest.ini"), "S", "k", "2"});
  const std::string expected = "E:\\Apps\\" + source_tail;
  EXPECT_TRUE(run.out == expected_banner() + written(expected)) << run.out.substr(0, 200);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(read_bytes(file("dest.ini")) == utf16_file("[S]\r\nk=" + expected + "\r\n", Utf16Order::little_endian));
}

}  // namespace
}  // namespace vexlo::testing
