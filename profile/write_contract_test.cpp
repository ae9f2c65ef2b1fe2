// What our WritePrivateProfileStringA leaves in a file, byte for byte.

#include <sys/stat.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile/private_profile.h"
#include "testing/scratch_folder.h"

namespace vexlo::testing {
namespace {

using namespace std::string_literals;

struct WriteCase {
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

using WriteContract = ScratchFolder;

TEST_F(WriteContract, ChangesOnlyWhatMustChange) {
  const std::vector<WriteCase> cases = {
      // An existing entry: up to '=' and the blanks after it stay; the old
      // value and its trailing blanks go; the line ending stays.
      {"[S]\nk=old\n", "S", "k", "new", "[S]\nk=new\n"},
      {"[S]\n  K  =  old   \nj=1\n", "S", "k", "new", "[S]\n  K  =  new\nj=1\n"},
      {"[S]\r\nk=old\r\nj=1\r\n", "S", "k", "new", "[S]\r\nk=new\r\nj=1\r\n"},
      {"[S]\rk=old\r", "S", "k", "new", "[S]\rk=new\r"},
      {"[S]\nk=old", "S", "k", "new", "[S]\nk=new"},
      {"[S]\nk=\n", "S", "k", "v", "[S]\nk=v\n"},
      {"[S]\nk=old\n", "S", "k", "", "[S]\nk=\n"},
      {"[S]\nk=a=b\n", "S", "k", "c", "[S]\nk=c\n"},
      {"[s]\nK=1\n", " S ", " k ", "2", "[s]\nK=2\n"},
      // The first matching entry is the one changed, even a bare key.
      {"[S]\nk\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
      {"[S]\nk  \n", "S", "k", "3", "[S]\nk  =3\n"},
      {"[S]\nk=1\n[S]\nk=2\n", "S", "k", "3", "[S]\nk=3\n[S]\nk=2\n"},
      // A new entry goes after the section's last entry line, before the
      // blank and comment lines that close the section.
      {"[S]\na=1\n\n; c\n[T]\n", "S", "b", "2", "[S]\na=1\nb=2\n\n; c\n[T]\n"},
      {"[S]\n\n[T]\n", "S", "b", "2", "[S]\nb=2\n\n[T]\n"},
      {"[S]\na=1\n;x\nc\n\n", "S", "b", "2", "[S]\na=1\n;x\nc\nb=2\n\n"},
      {"[S]\na=1", "S", "b", "2", "[S]\na=1\nb=2\n"},
      {"[S]", "S", "b", "2", "[S]\nb=2\n"},
      {"[S]\r\na=1\r\n", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
      {"[S]\na=1\n[S]\nc=3\n", "S", "b", "2", "[S]\na=1\nb=2\n[S]\nc=3\n"},
      // A missing section is appended with its entry, in the file's first
      // line ending, after ending an unterminated last line.
      {"[T]\nx=1\n", "S", "k", "v", "[T]\nx=1\n[S]\nk=v\n"},
      {"[T]\nx=1", "S", "k", "v", "[T]\nx=1\n[S]\nk=v\n"},
      {"[T]\r\nx=1\n", "S", "k", "v", "[T]\r\nx=1\n[S]\r\nk=v\r\n"},
      {"[T]\rx=1\r", "S", "k", "v", "[T]\rx=1\r[S]\rk=v\r"},
      {"; only\n\n", "S", "k", "v", "; only\n\n[S]\nk=v\n"},
      {"", " S ", " k ", "v", "[S]\nk=v\n"},
      // A UTF-8 byte-order mark is part of the first line: a header there is
      // no header, and a new header never shares that line.
      {"\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF\n[S]\nk=v\n"},
      {"\xEF\xBB\xBF[Paths]\r\nDataDir=old\r\n", "Paths", "DataDir", "new",
       "\xEF\xBB\xBF[Paths]\r\nDataDir=old\r\n[Paths]\r\nDataDir=new\r\n"},
      // A header without ']' starts a section, and ends the one before it.
      {"[Run\nA=1\n[Other]\nk=v", "Run", "B", "2", "[Run\nA=1\nB=2\n[Other]\nk=v"},
      {"[Run]\nA=1\n[Draft\nB=2\n", "Run", "B", "3", "[Run]\nA=1\nB=3\n[Draft\nB=2\n"},
      {"[Paths]Ver=2\nk=1\n", "Paths", "Ver", "3", "[Paths]Ver=2\nk=1\nVer=3\n"},
      // Section "" is a "[]" header, never the lines before the first header.
      {"Mode=fast\n[Run]\nSpeed=1\n", "", "Mode", "slow", "Mode=fast\n[Run]\nSpeed=1\n[]\nMode=slow\n"},
      {"a=1\n[]\nb=1\n[S]\n", "", "b", "2", "a=1\n[]\nb=2\n[S]\n"},
      {"[]\na=1\n[S]\n", " ", "b", "2", "[]\na=1\nb=2\n[S]\n"},
      {"", "", "k", "v", "[]\nk=v\n"},
      // Names that hold the syntax's bytes where a read finds them again.
      {"", "[x", "k", "v", "[[x]\nk=v\n"},
      {"", "a;b=c#d\"e'", "k", "v", "[a;b=c#d\"e']\nk=v\n"},
      {"[S]\n", "S", "k;#]\"'", "v", "[S]\nk;#]\"'=v\n"},
      {"[S]\n", "S", "", "v", "[S]\n=v\n"},
      {"[S]\n", "S", "#k", "v", "[S]\n#k=v\n"},
      {"[S]\n", "S", "\xEF\xBB\xBFk", "v", "[S]\n\xEF\xBB\xBFk=v\n"},
      {"[S]\n", "S", "k\tx", "v", "[S]\nk\tx=v\n"},
      // Every other byte stays: NULs, high bytes, odd spacing, comments.
      {"[S]\nx=\xff\0y\n\t; \xe9\nk=1\n"s, "S", "k", "2", "[S]\nx=\xff\0y\n\t; \xe9\nk=2\n"s},
      {"[S]\nk=1\0tail\n"s, "S", "k", "2", "[S]\nk=2\n"},
  };
  const std::string path = file("case.ini");
  for (const WriteCase& c : cases) {
    SCOPED_TRACE("before: " + c.before + " | section: " + c.section + " | key: " + c.key + " | value: " + c.value);
    write_bytes(path, c.before);
    EXPECT_NE(WritePrivateProfileStringA(c.section.c_str(), c.key.c_str(), c.value.c_str(), path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), c.after);
    EXPECT_EQ(entries_of(folder), std::vector<std::string>{"case.ini"});
  }
}

TEST_F(WriteContract, LeavesTheFileAloneWhenTheValueAlreadyReadsTheSame) {
  const std::string path = file("same.ini");
  for (const std::string& before : {"[S]\nk = v  \n"s, "[S]\nk=\"v\"\n"s, "[S]\nk=v\0junk\n"s}) {
    SCOPED_TRACE(before);
    write_bytes(path, before);
    struct stat old_stat = {};
    ASSERT_EQ(::stat(path.c_str(), &old_stat), 0);
    EXPECT_NE(WritePrivateProfileStringA("S", "k", "v", path.c_str()), 0);
    struct stat new_stat = {};
    ASSERT_EQ(::stat(path.c_str(), &new_stat), 0);
    EXPECT_EQ(new_stat.st_ino, old_stat.st_ino);
    EXPECT_EQ(read_bytes(path), before);
  }
}

TEST_F(WriteContract, CreatesAMissingFileWhoseFolderExists) {
  const std::string path = file("new.ini");
  EXPECT_NE(WritePrivateProfileStringA("S", "k", "v", path.c_str()), 0);
  EXPECT_EQ(read_bytes(path), "[S]\nk=v\n");
  // Section "" gets its "[]" header in a new file as in an existing one:
  // without it no read would reach the key.
  const std::string unnamed = file("unnamed.ini");
  EXPECT_NE(WritePrivateProfileStringA("", "k", "v", unnamed.c_str()), 0);
  EXPECT_EQ(read_bytes(unnamed), "[]\nk=v\n");
  std::filesystem::remove(unnamed);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", file("no-folder/new.ini").c_str()), 0);
  EXPECT_EQ(entries_of(folder), std::vector<std::string>{"new.ini"});
}

TEST_F(WriteContract, FailsWithoutTouchingWhatItCannotEdit) {
  const std::string path = file("x.ini");
  struct Refusal {
    std::string before;
    std::string section;
    std::string key;
    std::string value;
  };
  const std::vector<Refusal> refusals = {
      {"[S]\nk=1\n", "S", "k", "two\nlines"},
      {"[S]\nk=1\n", "S", "k", "cr\r"},
      {"[S]\nk=1\n", "S", "k\nj", "v"},
      {"[S]\nk=1\n", "S\rT", "k", "v"},
      // Names no read could find again.
      {"[S]\nk=1\n", "S", "[x", "v"},
      {"[S]\nk=1\n", "S", "[x]", "v"},
      {"[S]\nk=1\n", "S", ";k", "v"},
      {"[S]\nk=1\n", "S", "a=b", "v"},
      {"[S]\nk=1\n", "a]b", "k", "v"},
      {"[S]\nk=1\n", "S", " \tk", "v"},
      {"[S]\nk=1\n", "S", "k\v", "v"},
      {"[S]\nk=1\n", "\fS", "k", "v"},
      {"[S]\nk=1\n", "S\t ", "k", "v"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.value);
    write_bytes(path, r.before);
    EXPECT_EQ(WritePrivateProfileStringA(r.section.c_str(), r.key.c_str(), r.value.c_str(), path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), r.before);
    EXPECT_EQ(entries_of(folder), std::vector<std::string>{"x.ini"});
  }
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", folder.string().c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", nullptr, "v", path.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", nullptr, path.c_str()), 0);
}

TEST_F(WriteContract, EditsLargeFilesAndLongLinesInPlace) {
  const std::string path = file("large.ini");
  const std::string filler(3'000'000, 'f');
  const std::string head = "[A]\nx=" + filler + "\n[S]\nk=";
  const std::string tail = "\n[B]\ny=" + filler + "\n";
  write_bytes(path, head + "old" + tail);
  EXPECT_NE(WritePrivateProfileStringA("S", "k", "new", path.c_str()), 0);
  EXPECT_EQ(read_bytes(path), head + "new" + tail);
}

}  // namespace
}  // namespace vexlo::testing
