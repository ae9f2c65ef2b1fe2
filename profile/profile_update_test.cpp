// The locked update, called directly: the update is handed the value found,
// under the file's lock, and what it makes is stored; a missing value, a
// declined update and a value that would break its line leave everything as
// it was.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "profile/profile_update.h"
#include "testing/scratch_folder.h"
#include "testing/utf16_file.h"

namespace vexlo::testing {
namespace {

using namespace std::string_literals;
using profile::ValueUpdate;
using profile::WriteResult;

// What an update was handed, and whether it held the file's lock then.
struct UpdateCall {
  std::string found;
  bool file_was_locked = false;
};

// True when the file at path is locked by another open file: a lock of our
// own on a fresh open of it is refused.
bool locked_by_someone_else(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return refused;
}

// The inode of path.
ino_t inode_of(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class ProfileUpdate : public ScratchFolder {
 protected:
  // Runs the update on section/key of path; it records each call and
  // answers with `replacement` (declining when there is none).
  WriteResult update(const std::string& path, const char* section, const char* key,
                     const std::optional<std::string>& replacement) {
    const ValueUpdate recorder = [&](std::string_view found, std::string_view& made) {
      calls.push_back({std::string(found), locked_by_someone_else(path)});
      if (!replacement) {
        return false;
      }
      made = *replacement;
      return true;
    };
    return profile::update_private_profile_string(section, key, recorder, path.c_str());
  }

  std::vector<UpdateCall> calls;
};

struct Stored {
  std::string name;
  std::string before;
  const char* section;
  const char* key;
  std::string found;        // what the update is handed
  std::string replacement;  // what it makes
  std::string after;        // the file's bytes afterwards
};

TEST_F(ProfileUpdate, TheUpdateGetsTheValueFoundAndItsResultIsStored) {
  const std::vector<Stored> cases = {
      {"plain", "[S]\nk=old\n", "S", "k", "old", "new", "[S]\nk=new\n"},
      {"names trimmed of spaces and matched in any case, spacing and CR LF kept",
       "; c\r\n[Sec]\r\nKey = old \r\nx=1\r\n", "  sEC ", " kEY  ", "old", "new",
       "; c\r\n[Sec]\r\nKey = new\r\nx=1\r\n"},
      {"outer quotes stripped from the value found", "[S]\nk='a b '\n", "S", "k", "a b ", "c", "[S]\nk=c\n"},
      {"an empty value", "[S]\nk=\nj=2\n", "S", "k", "", "v", "[S]\nk=v\nj=2\n"},
      {"the first section and key of a name", "[S]\nk=1\nk=2\n[S]\nk=3\n", "S", "k", "1", "9",
       "[S]\nk=9\nk=2\n[S]\nk=3\n"},
      // What the update makes is stored after '=' exactly as made.
      {"the result stored as it is", "[S]\nk=old\n", "S", "k", "old", "\"  x  \"", "[S]\nk=\"  x  \"\n"},
      {"a long result", "[S]\nk=old\nz=0\n", "S", "k", "old", std::string(70'000, 'v'),
       "[S]\nk=" + std::string(70'000, 'v') + "\nz=0\n"},
      {"a value that is the tool's not-found marker is handed over as it is", "[S]\nk=zAxBlaxFlappBlopp7659\n", "S",
       "k", "zAxBlaxFlappBlopp7659", "new", "[S]\nk=new\n"},
      {"a UTF-16 file", utf16_le_file("[S]\r\nk=old\r\n"), "S", "k", "old", "new", utf16_le_file("[S]\r\nk=new\r\n")},
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const std::string path = file("app.ini");
    write_bytes(path, c.before);
    EXPECT_EQ(update(path, c.section, c.key, c.replacement), WriteResult::stored);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].found, c.found);
    EXPECT_TRUE(calls[0].file_was_locked) << "the update ran without the file's lock";
    EXPECT_FALSE(locked_by_someone_else(path)) << "the lock outlived the update";
    EXPECT_TRUE(read_bytes(path) == c.after) << "the file holds:\n" << read_bytes(path);
    EXPECT_EQ(entries_of(folder), std::vector<std::string>{"app.ini"});
  }
}

TEST_F(ProfileUpdate, AResultAlreadyInPlaceIsStoredWithoutRewritingTheFile) {
  const std::string path = file("app.ini");
  write_bytes(path, "[S]\nk = same\n");
  const ino_t inode = inode_of(path);
  EXPECT_EQ(update(path, "S", "k", "same"), WriteResult::stored);
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].found, "same");
  EXPECT_EQ(read_bytes(path), "[S]\nk = same\n");
  EXPECT_EQ(inode_of(path), inode);
}

struct Absent {
  std::string name;
  std::optional<std::string> before;  // nothing: no file at all
  std::string path;                   // relative to the scratch folder
  const char* section;
  const char* key;
};

TEST_F(ProfileUpdate, AnAbsentValueIsAbsentAndNothingIsCreated) {
  const std::vector<Absent> cases = {
      {"no file", std::nullopt, "app.ini", "S", "k"},
      {"no folder", std::nullopt, "missing/app.ini", "S", "k"},
      {"no section", "[T]\nk=1\n", "app.ini", "S", "k"},
      {"no key", "[S]\nj=1\n", "app.ini", "S", "k"},
      {"a key line without '='", "[S]\nk\nk=1\n", "app.ini", "S", "k"},
      {"the key only before the first header", "k=1\n[S]\n", "app.ini", "S", "k"},
      {"an empty file", "", "app.ini", "S", "k"},
      {"a name no line can hold", "[S]\nk=1\n", "app.ini", "S", "k=x"},
  };
  for (const Absent& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    if (c.before) {
      write_bytes(file("app.ini"), *c.before);
    }
    const std::vector<std::string> entries = entries_of(folder);
    EXPECT_EQ(update(file(c.path), c.section, c.key, "new"), WriteResult::absent);
    EXPECT_TRUE(calls.empty()) << "the update was asked, with " << calls[0].found;
    EXPECT_EQ(entries_of(folder), entries);
    if (c.before) {
      EXPECT_EQ(read_bytes(file("app.ini")), *c.before);
    }
  }
}

TEST_F(ProfileUpdate, ADeclinedUpdateKeepsTheFileUntouched) {
  const std::string path = file("app.ini");
  const std::string before = "; c\r\n[S]\r\nk = old \r\nx=1";
  write_bytes(path, before);
  const ino_t inode = inode_of(path);
  EXPECT_EQ(update(path, "S", "k", std::nullopt), WriteResult::kept);
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].found, "old");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(inode_of(path), inode);
  EXPECT_EQ(entries_of(folder), std::vector<std::string>{"app.ini"});
}

TEST_F(ProfileUpdate, AResultWithALineBreakIsRefusedAndTheFileUntouched) {
  const std::string path = file("app.ini");
  const std::string before = "[S]\nk=old\nx=1\n";
  for (const std::string& broken : {"a\nb"s, "a\rb"s, "a\r\nb"s, "\n"s, "tail\r"s}) {
    SCOPED_TRACE(::testing::PrintToString(broken));
    calls.clear();
    write_bytes(path, before);
    const ino_t inode = inode_of(path);
    EXPECT_EQ(update(path, "S", "k", broken), WriteResult::failed);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].found, "old");
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(entries_of(folder), std::vector<std::string>{"app.ini"});
  }
}

}  // namespace
}  // namespace vexlo::testing
