// The built tool run as a process on real files: exact output, exit status,
// and the destination afterwards.

#include <sys/stat.h>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/parameter_text.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "transfer/profile_access.h"

namespace vexlo::testing {
namespace {

using namespace std::string_literals;

// The banner every run prints first; each expected output below is this string followed by exactly
// one message.
const std::string banner = expected_banner();

// True when the tool under test is the Windows build, on the system's own
// profile functions (VEXLO_PROFILE_FUNCTIONS=platform).
bool platform_profile_functions() {
  // Unset, or any other value, means the tool runs on its own profile layer and the exact-bytes
  // checks apply.
  const char* chosen = std::getenv("VEXLO_PROFILE_FUNCTIONS");
  return chosen != nullptr && std::string_view(chosen) == "platform";
}

// Why some checks do not apply to the Windows build.
constexpr char exact_bytes_reason[] =
    "exact file bytes are our own profile layer's promise; the platform's write re-serialises the whole file";

// Each test's files live in its scratch folder, named through file(). The fixture counts the
// exact-bytes checks it skips so TearDown can report them, and a Windows run shows how much went
// unchecked.
class VexloCommand : public ScratchFolder {
 protected:
  void TearDown() override {
    // The note appears only when something was skipped; RecordProperty also puts the count into
    // the test's XML report.
    if (skipped_exact_checks > 0) {
      std::cout << "note: " << skipped_exact_checks << " exact-bytes checks skipped: " << exact_bytes_reason << "\n";
      RecordProperty("skipped_exact_bytes_checks", skipped_exact_checks);
    }
    ScratchFolder::TearDown();
  }

  // Every run also checks that the error stream stays empty, so a test that only compares run.out
  // still catches stray diagnostics.
  static ProgramRun vexlo(const std::vector<std::string>& arguments) {
    ProgramRun run = run_program(tool_under_test(), arguments);
    EXPECT_EQ(run.err, "") << "nothing goes to the error stream";
    // On the Windows build each "\r\n" in the output becomes "\n", so the same expected strings
    // serve both builds.
    if (platform_profile_functions()) {
      // The Windows C runtime writes standard output in text mode.
      run.out = without_carriage_returns_before_line_feeds(run.out);
    }
    return run;
  }

  // The file's exact bytes after a write: checked against our own profile
  // layer only (see exact_bytes_reason).
  void expect_exact_bytes(const std::string& path, const std::string& bytes) {
    // A skipped check passes here; it is only counted, and the count is reported in TearDown.
    if (platform_profile_functions()) {
      ++skipped_exact_checks;
      return;
    }
    EXPECT_TRUE(read_bytes(path) == bytes) << "the file holds:\n" << read_bytes(path);
  }

  // What the parameter reads back as, whichever build wrote it.
  static void expect_reads(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& value) {
    // Goes through read_parameter_text rather than raw bytes, so this check holds on both builds,
    // unlike expect_exact_bytes.
    EXPECT_EQ(read_parameter_text({path, section, key}), value) << path;
  }

  // gtest builds a fresh fixture for each test, so the count starts at zero in every test.
  int skipped_exact_checks = 0;

 private:
  static std::string without_carriage_returns_before_line_feeds(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Drops a '\r' only when a '\n' follows it; a lone '\r' or a final one stays. For example,
      // "a\r\r\nb\r" becomes "a\r\nb\r".
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        plain += text[i];
      }
    }
    return plain;
  }
};

TEST_F(VexloCommand, WrongArgumentCountsPrintTheUsage) {
  // Counts 0, 1, 3, 6 and 7 are all refused the same way: usage after the banner, exit status 1.
  const std::vector<std::vector<std::string>> counts = {
      {}, {"a"}, {"a", "b", "c"}, {"a", "b", "c", "d", "e", "f"}, {"a", "b", "c", "d", "e", "f", "g"}};
  for (const auto& arguments : counts) {
    SCOPED_TRACE(arguments.size());
    const ProgramRun run = vexlo(arguments);
    EXPECT_EQ(run.out, banner + usage);
    EXPECT_EQ(run.exit_status, 1);
  }
}

TEST_F(VexloCommand, TheTypicalRunExchangesTheLastTwoParts) {
  write_bytes(file("ref.ini"), "[Paths]\r\nDataDir=D:\\Apps\\Old\\Data\r\n");
  write_bytes(file("pool.ini"), "; pool\r\n[Paths]\r\nDataDir = E:\\Pool\\Share\\New\\Cfg\r\nLogDir=E:\\Log\r\n");
  // With a count of 2 the destination's last two parts, "New\Cfg", give way to the source's last
  // two, "Old\Data", after the kept head "E:\Pool\Share".
  const ProgramRun run = vexlo({file("ref.ini"), file("pool.ini"), "Paths", "DataDir", "2"});
  EXPECT_EQ(run.out, banner + written(R"(E:\Pool\Share\Old\Data)"));
  EXPECT_EQ(run.exit_status, 0);
  expect_reads(file("pool.ini"), "Paths", "DataDir", R"(E:\Pool\Share\Old\Data)");
  // LogDir is unchanged, so the write touched only the one key; the exact bytes also keep the
  // comment line, the " = " spacing and the CRLF line ends.
  expect_reads(file("pool.ini"), "Paths", "LogDir", R"(E:\Log)");
  expect_exact_bytes(file("pool.ini"),
                     "; pool\r\n[Paths]\r\nDataDir = E:\\Pool\\Share\\Old\\Data\r\nLogDir=E:\\Log\r\n");
}

TEST_F(VexloCommand, CopiesAValueIntoAnExistingNewOrMissingPlace) {
  write_bytes(file("src.ini"), "[App]\nName=Vexlo 1.0\n");
  struct Copy {
    std::string before;  // "" with exists false: no destination file yet
    bool exists;
    std::string after;
  };
  // Four destinations: the key present (replaced in place), the section without the key (key added
  // at the section's end), another section only (section appended after it), and no file at all
  // (created).
  const std::vector<Copy> copies = {
      {"[App]\nName=old\n", true, "[App]\nName=Vexlo 1.0\n"},
      {"[App]\nOther=1\n", true, "[App]\nOther=1\nName=Vexlo 1.0\n"},
      {"[Else]\n", true, "[Else]\n[App]\nName=Vexlo 1.0\n"},
      {"", false, "[App]\nName=Vexlo 1.0\n"},
  };
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.before);
    // Removed first so that the missing-file case really starts without one; an earlier case
    // leaves the file behind.
    std::filesystem::remove(file("dst.ini"));
    if (c.exists) {
      write_bytes(file("dst.ini"), c.before);
    }
    const ProgramRun run = vexlo({file("src.ini"), file("dst.ini"), "App", "Name"});
    EXPECT_EQ(run.out, banner + written("Vexlo 1.0"));
    EXPECT_EQ(run.exit_status, 0);
    expect_reads(file("dst.ini"), "App", "Name", "Vexlo 1.0");
    expect_exact_bytes(file("dst.ini"), c.after);
  }
}

TEST_F(VexloCommand, CopiesIntoAUtf16DestinationInItsEncoding) {
  write_bytes(file("src.ini"), "[S]\nk=v2\n");
  // A UTF-16 little-endian file, FF FE mark and a NUL after each ASCII byte; the write must keep
  // that encoding.
  write_bytes(file("dst.ini"), "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0o\0l\0d\0\r\0\n\0"s);
  const ProgramRun run = vexlo({file("src.ini"), file("dst.ini"), "S", "k"});
  EXPECT_EQ(run.out, banner + written("v2"));
  EXPECT_EQ(run.exit_status, 0);
  expect_reads(file("dst.ini"), "S", "k", "v2");
  // The '2' of "v2" is written "\x32" because "\0" followed by a digit would be read as a longer
  // octal escape.
  expect_exact_bytes(file("dst.ini"), "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\x32\0\r\0\n\0"s);
}

TEST_F(VexloCommand, AByteOrderMarkIsPartOfTheFirstLineAndSectionEmptyIsAHeader) {
  if (platform_profile_functions()) {
    GTEST_SKIP() << "Wine's profile functions skip a UTF-8 byte-order mark and put the lines before the first "
                    "header in section \"\"; Windows' own, whose rules these are, do neither";
  }
  // A header on the first line, after a UTF-8 mark, is no header.
  write_bytes(file("bom.ini"), "\xEF\xBB\xBF[Paths]\nDataDir=D:\\Apps\n[Tools]\nEditor=vi\n");
  // With the mark in front, "[Paths]" is not a header, so section Paths holds no DataDir and the
  // run fails.
  ProgramRun run = vexlo({file("bom.ini"), file("dst.ini"), "Paths", "DataDir"});
  EXPECT_EQ(run.out, banner + not_found_in_source);
  EXPECT_EQ(run.exit_status, 1);
  run = vexlo({file("bom.ini"), file("dst.ini"), "Tools", "Editor"});
  EXPECT_EQ(run.out, banner + written("vi"));
  EXPECT_EQ(run.exit_status, 0);
  // The destination's own "[Tools]" follows a mark too, so it is no header: the write appends a
  // new [Tools] section rather than changing Editor=ed.
  write_bytes(file("dst.ini"), "\xEF\xBB\xBF[Tools]\r\nEditor=ed\r\n");
  run = vexlo({file("bom.ini"), file("dst.ini"), "Tools", "Editor"});
  EXPECT_EQ(run.out, banner + written("vi"));
  expect_exact_bytes(file("dst.ini"), "\xEF\xBB\xBF[Tools]\r\nEditor=ed\r\n[Tools]\r\nEditor=vi\r\n");

  // Section "" is the one of a "[]" header, never the lines before the first.
  write_bytes(file("src.ini"), "Mode=fast\n[]\nMode=slow\n");
  write_bytes(file("dst.ini"), "Mode=fast\n[Run]\nSpeed=1\n");
  // The source's Mode=fast comes before any header and so is in no section; only the Mode=slow
  // under "[]" belongs to section "".
  run = vexlo({file("src.ini"), file("dst.ini"), "", "Mode"});
  EXPECT_EQ(run.out, banner + written("slow"));
  EXPECT_EQ(run.exit_status, 0);
  // The destination's Mode=fast is likewise outside section "", so a "[]" section is appended at
  // the end.
  expect_exact_bytes(file("dst.ini"), "Mode=fast\n[Run]\nSpeed=1\n[]\nMode=slow\n");
  // With a count of 0 the destination's own value is written back, and it is already "slow" after
  // the run above.
  run = vexlo({file("src.ini"), file("dst.ini"), "", "Mode", "0"});
  EXPECT_EQ(run.out, banner + written("slow"));
}

// One failing run: name labels the trace, tail_arguments follow the two file paths, and message is
// what follows the banner.
struct Failure {
  std::string name;
  std::string source;
  std::string destination;
  std::vector<std::string> tail_arguments;  // section, param [, lastbackslash]
  std::string message;
};

TEST_F(VexloCommand, EachFailurePrintsItsOneMessageAndTouchesNothing) {
  // "both short" holds no backslash on either side, and "both lack it" misses on both; the
  // source's message wins in each, so the source is checked first.
  const std::vector<Failure> failures = {
      {"source lacks it", "[S]\nother=1\n", "[S]\nk=D:\\x\n", {"S", "k"}, not_found_in_source},
      {"both lack it", "[S]\n", "[S]\n", {"S", "k", "1"}, not_found_in_source},
      {"source is the marker", "[S]\nk=zAxBlaxFlappBlopp7659\n", "[S]\nk=1\n", {"S", "k"}, not_found_in_source},
      {"destination lacks it", "[S]\nk=D:\\a\\b\n", "[S]\nj=E:\\c\n", {"S", "k", "1"}, not_found_in_destination},
      {"source short", "[S]\nk=D:\\a\n", "[S]\nk=E:\\b\\c\\d\n", {"S", "k", "2"}, too_few_in_source},
      {"both short", "[S]\nk=D:a\n", "[S]\nk=E:b\n", {"S", "k", "1"}, too_few_in_source},
      {"destination short", "[S]\nk=D:\\A\\B\\C\n", "[S]\nk=E:\\X\n", {"S", "k", "2"}, too_few_in_destination},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    write_bytes(file("src.ini"), f.source);
    write_bytes(file("dst.ini"), f.destination);
    std::vector<std::string> arguments = {file("src.ini"), file("dst.ini")};
    arguments.insert(arguments.end(), f.tail_arguments.begin(), f.tail_arguments.end());
    const ProgramRun run = vexlo(arguments);
    EXPECT_EQ(run.out, banner + f.message);
    EXPECT_EQ(run.exit_status, 1);
    // Neither file changes on any failure, whichever side it is found on.
    EXPECT_EQ(read_bytes(file("dst.ini")), f.destination);
    EXPECT_EQ(read_bytes(file("src.ini")), f.source);
  }
}

TEST_F(VexloCommand, AnUnwritableDestinationIsReportedWithTheValue) {
  write_bytes(file("src.ini"), "[S]\nk=100%s done\n");
  // A path inside a folder that does not exist cannot be written; the "%s" in the value shows the
  // message prints it literally, not as a format.
  ProgramRun run = vexlo({file("src.ini"), file("missing-folder/dst.ini"), "S", "k"});
  EXPECT_EQ(run.out, banner + not_written("100%s done"));
  EXPECT_EQ(run.exit_status, 1);

  // A directory under the destination's name fails the same way, with the same message.
  std::filesystem::create_directory(file("dir.ini"));
  run = vexlo({file("src.ini"), file("dir.ini"), "S", "k"});
  EXPECT_EQ(run.out, banner + not_written("100%s done"));
  EXPECT_EQ(run.exit_status, 1);
}

TEST_F(VexloCommand, ValuesAreShownAndStoredLiterally) {
  const std::vector<std::string> values = {"%s%d%n%%", "", "  padded  ", "\"quoted\"", "a'b", "\xC3\xA9"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // The source holds each value in double quotes, and the expected output is the value without
    // them: the outer quotes go, while padding, inner quotes and the two UTF-8 bytes stay.
    write_bytes(file("src.ini"), "[S]\nk=\"" + value + "\"\n");
    write_bytes(file("dst.ini"), "");
    const ProgramRun run = vexlo({file("src.ini"), file("dst.ini"), "S", "k"});
    EXPECT_EQ(run.out, banner + written(value));
    EXPECT_EQ(run.exit_status, 0);
    // Read back through the tool itself: copying it on must give the same value.
    const ProgramRun again = vexlo({file("dst.ini"), file("third.ini"), "S", "k"});
    EXPECT_EQ(again.out, banner + written(value));
    std::filesystem::remove(file("third.ini"));
  }
}

TEST_F(VexloCommand, LongValuesCopyWhole) {
  // The result is 5003 + 5001 = 10004 bytes, many times the 512-byte first read area; count 1
  // swaps the destination's "\old" for the source's last part.
  const std::string head = "E:\\" + std::string(5000, 'e');
  const std::string tail = "\\" + std::string(5000, 's');
  write_bytes(file("src.ini"), "[S]\nk=D:" + tail + "\n");
  write_bytes(file("dst.ini"), "[S]\nk=" + head + "\\old\n");
  const ProgramRun run = vexlo({file("src.ini"), file("dst.ini"), "S", "k", "1"});
  // EXPECT_TRUE instead of EXPECT_EQ, so a failure prints the output's size rather than two
  // strings of ten thousand bytes.
  EXPECT_TRUE(run.out == banner + written(head + tail)) << "output of " << run.out.size() << " bytes differs";
  expect_reads(file("dst.ini"), "S", "k", head + tail);
  expect_exact_bytes(file("dst.ini"), "[S]\nk=" + head + tail + "\n");
}

// A path-like value of exactly `length` bytes: parts of a drive, each
// numbered, so that a value cut short or shifted shows.
std::string path_of_length(std::size_t length) {
  std::string value = "D:";
  // Appends "\partN" until the length is reached, then cuts the last part: length 12 gives
  // "D:\part0\par".
  for (int part = 0; value.size() < length; ++part) {
    value += "\\part" + std::to_string(part);
  }
  value.resize(length);
  return value;
}

// Both builds read a value into an area of 512 bytes first
// (VALUE_CAPACITY, the terminator included), then into areas twice the size
// until it fits: a value of 511 bytes fills the first area exactly and
// cannot be told from one cut short, so it is read again. Each length around
// the first two sizes, read from the source and from the destination, and
// written, must come out whole.
TEST_F(VexloCommand, ValuesAroundTheReadAreaSizesCopyWhole) {
  // Ties the lengths below to the constant, so a change in capacity fails here instead of testing
  // the wrong boundaries.
  ASSERT_EQ(transfer::VALUE_CAPACITY, 512U) << "the lengths below are chosen around the first read area's size";
  struct AreaCopy {
    std::string form;
    std::string source_value;
    std::string destination_value;
    std::string count;   // "" for the four-argument form
    std::string result;  // the value written, of the length under test
  };
  // 510 to 513 straddle the first area's 511 value bytes, 1023 to 1025 the second area's 1024
  // bytes.
  for (const std::size_t length : {510U, 511U, 512U, 513U, 1023U, 1024U, 1025U}) {
    const std::string long_path = path_of_length(length);
    const std::string head = path_of_length(length - 4);
    // Both sized so the result is exactly length: head plus "\new" adds 4, and "E:\" plus length -
    // 3 letters adds 3; for 512 that is 508 + 4.
    const std::string last_part = std::string(length - 3, 'p');
    const std::vector<AreaCopy> copies = {
        {"four arguments: the source's value", long_path, "old", "", long_path},
        {"five arguments: the destination's value", "C:\\new", head + "\\old", "1", head + "\\new"},
        {"five arguments: the source's last part", "D:\\" + last_part, "E:\\x", "1", "E:\\" + last_part},
    };
    for (const AreaCopy& c : copies) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + c.form);
      ASSERT_EQ(c.result.size(), length);
      write_bytes(file("src.ini"), "[S]\r\nk=" + c.source_value + "\r\n");
      // The z=1 after k shows the written value ends exactly where it should and the next line
      // survives.
      write_bytes(file("dst.ini"), "[S]\r\nk=" + c.destination_value + "\r\nz=1\r\n");
      std::vector<std::string> arguments = {file("src.ini"), file("dst.ini"), "S", "k"};
      if (!c.count.empty()) {
        arguments.push_back(c.count);
      }
      const ProgramRun run = vexlo(arguments);
      EXPECT_TRUE(run.out == banner + written(c.result)) << "the output of " << run.out.size() << " bytes:\n"
                                                         << run.out;
      EXPECT_EQ(run.exit_status, 0);
      expect_reads(file("dst.ini"), "S", "k", c.result);
      expect_reads(file("dst.ini"), "S", "z", "1");
      expect_exact_bytes(file("dst.ini"), "[S]\r\nk=" + c.result + "\r\nz=1\r\n");
    }
  }
}

TEST_F(VexloCommand, FiveArgumentRunsThatWriteTheDestinationsValueBack) {
  struct WriteBack {
    std::string name;
    std::string source;  // "" when the destination is its own source
    std::string destination;
    std::string count;
    std::string value;  // the destination's, written back unchanged
  };
  const std::vector<WriteBack> runs = {
      {"the same file as source and destination", "", "[S]\nk=D:\\a\\b\n", "1", "D:\\a\\b"},
      {"a count of zero after a sign and a blank", "[S]\nk=\n", "[S]\nk=E:\\keep\n", "- 2", "E:\\keep"},
  };
  for (const WriteBack& r : runs) {
    SCOPED_TRACE(r.name);
    write_bytes(file("dst.ini"), r.destination);
    // An empty source text means the destination's path is passed as the source too.
    const std::string source = r.source.empty() ? file("dst.ini") : file("src.ini");
    if (!r.source.empty()) {
      write_bytes(source, r.source);
    }
    const ProgramRun run = vexlo({source, file("dst.ini"), "S", "k", r.count});
    EXPECT_EQ(run.out, banner + written(r.value));
    EXPECT_EQ(run.exit_status, 0);
    expect_reads(file("dst.ini"), "S", "k", r.value);
    // Writing the destination's value back must leave the file byte for byte as it was.
    expect_exact_bytes(file("dst.ini"), r.destination);
  }
}

}  // namespace
}  // namespace vexlo::testing
