/*
 * Tests reading and writing one parameter against real files in a scratch folder. Each test writes
 * a fixture with write_bytes and then checks read_parameter, write_parameter, is_storable or
 * format::stored_form. Where a refusal must leave the file unchanged, it compares the file's
 * bytes.
 */
#include "transfer/profile_access.h"
#include "format/line_syntax.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/scratch_folder.h"

namespace vexlo::testing {
namespace {

using transfer::ParameterAddress;
using transfer::read_parameter;
using transfer::write_parameter;

class ProfileAccess : public ScratchFolder {
 protected:
  // Every address defaults to section "S" and key "k" in p.ini inside the test's folder.
  ParameterAddress at(const std::string& section = "S", const std::string& param = "k") {
    return {file("p.ini"), section, param};
  }
};

TEST_F(ProfileAccess, EmptyValueIsFoundAndMissingThingsAreNot) {
  // An empty value is found as "". A missing key, section or file each gives nullopt.
  write_bytes(file("p.ini"), "[S]\nk=\n");
  EXPECT_EQ(read_parameter(at()), "");
  EXPECT_EQ(read_parameter(at("S", "other")), std::nullopt);
  EXPECT_EQ(read_parameter(at("T")), std::nullopt);
  EXPECT_EQ(read_parameter({file("missing.ini"), "S", "k"}), std::nullopt);
}

TEST_F(ProfileAccess, TheMarkerReadsAsAbsentButNearMissesAreValues) {
  const std::string marker = transfer::NOT_FOUND_MARKER;
  // Only the exact marker reads as absent. A change of case, one extra character or one missing
  // character are ordinary values.
  for (const std::string& near_miss : {std::string("ZAXBLAXFLAPPBLOPP7659"), marker + "0", marker.substr(1)}) {
    write_bytes(file("p.ini"), "[S]\nk=" + near_miss + "\n");
    EXPECT_EQ(read_parameter(at()), near_miss);
  }
  write_bytes(file("p.ini"), "[S]\nk=" + marker + "\n");
  EXPECT_EQ(read_parameter(at()), std::nullopt);
}

TEST_F(ProfileAccess, ValuesAreNeverCutShort) {
  // 510 to 1024 sit at the edges of the first 512-byte area and its first doubling. 70,000 needs
  // eight doublings, up to 131,072.
  for (const std::size_t length : {std::size_t{510}, std::size_t{511}, std::size_t{512}, std::size_t{1023},
                                   std::size_t{1024}, std::size_t{70'000}}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    write_bytes(file("p.ini"), "[S]\nk=" + value + "\n");
    EXPECT_EQ(read_parameter(at()), value);
    // Writes each value to a second file too, so the write path is checked at the same lengths.
    EXPECT_TRUE(write_parameter({file("copy.ini"), "S", "k"}, value));
    EXPECT_EQ(read_parameter({file("copy.ini"), "S", "k"}), value);
  }
}

TEST_F(ProfileAccess, StoresValuesSoTheyReadBackExactly) {
  // Blanks at the ends, quotes a read would strip, format strings, ';', '=', and non-ASCII or
  // control bytes must all survive a write and a read unchanged.
  const std::vector<std::string> values = {"plain",      "",         "  x  ", " lead", "trail\t",
                                           "\"quoted\"", "'single'", "\"",    "'x\"",  "\"\"",
                                           "a\"b\"",     "%s%n",     "a;b",   "=",     "\xC3\xA9\x7F\x01"};
  for (const std::string& value : values) {
    SCOPED_TRACE("[" + value + "]");
    EXPECT_TRUE(write_parameter(at(), value));
    EXPECT_EQ(read_parameter(at()), value);
  }
}

TEST_F(ProfileAccess, StoredFormQuotesOnlyWhatAReadWouldStrip) {
  // Only values a read would change get quotes. "  x  " would be trimmed, so it is wrapped in
  // double quotes, while a value with only an opening quote is left as it is.
  EXPECT_EQ(format::stored_form("x"), "x");
  EXPECT_EQ(format::stored_form(""), "");
  EXPECT_EQ(format::stored_form("a b"), "a b");
  EXPECT_EQ(format::stored_form("\"a"), "\"a");
  EXPECT_EQ(format::stored_form("  x  "), "\"  x  \"");
  EXPECT_EQ(format::stored_form("'x'"), "\"'x'\"");
  // Two quotes alone would read as an empty value, so one more pair is put around them.
  EXPECT_EQ(format::stored_form("\"\""), "\"\"\"\"");
}

TEST_F(ProfileAccess, RefusesWhatWouldBreakTheFileAndLeavesItUntouched) {
  struct Refusal {
    std::string section;
    std::string param;
    std::string value;
  };
  // Each entry breaks one rule. Among them: a line break anywhere, '=' in a key, a key starting
  // with ';' or '[' once its spaces are trimmed, ']' in a section, or a tab or vertical tab left
  // at a name's end.
  const std::vector<Refusal> refusals = {
      {"S", "k", "line\nbreak"}, {"S", "k", "cr\rhere"}, {"S\n", "k", "v"},  {"S", "k\r", "v"},
      {"S", "a=b", "v"},         {"S", ";k", "v"},       {"S", "  ;k", "v"}, {"S", "[k]", "v"},
      {"S", "[k", "v"},          {"a]b", "k", "v"},      {"S", "k\t", "v"},  {"\vS", "k", "v"},
  };
  const std::string before = "[S]\nk=1\n";
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.section + "|" + r.param + "|" + r.value);
    write_bytes(file("p.ini"), before);
    EXPECT_FALSE(transfer::is_storable(at(r.section, r.param), r.value));
    EXPECT_FALSE(write_parameter(at(r.section, r.param), r.value));
    // A refused write must leave the file byte for byte as it was.
    EXPECT_EQ(read_bytes(file("p.ini")), before);
  }
  // Brackets and ';' elsewhere are harmless.
  EXPECT_TRUE(write_parameter(at("[S", "k;[x]"), "[v];"));
  EXPECT_EQ(read_parameter(at("[S", "k;[x]")), "[v];");
  // Spaces around names are trimmed on write, so the parameter is found under the bare names.
  EXPECT_TRUE(write_parameter(at(" S ", " k "), "v"));
  EXPECT_EQ(read_parameter(at("S", "k")), "v");
}

}  // namespace
}  // namespace vexlo::testing
