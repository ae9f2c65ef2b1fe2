// The built tool, run by root, giving the new file the old file's owner,
// mode and capabilities: never set-id bits or capabilities that the kernel
// took from the old file while the tool copied it (because another user
// wrote it), and never a write
// reported done whose file changed hands because its owner could not be
// given. All need root and say so otherwise.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_output.h"
#include "testing/other_user.h"
#include "testing/run_program.h"
#include "testing/scratch_folder.h"
#include "testing/skip_reasons.h"

namespace vexlo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr mode_t set_id_bits = S_ISUID | S_ISGID;

// A profile of about `size` bytes that starts with [S] k=old: the tool
// finds the key at once and then spends a while copying the rest.
std::string profile_with_long_tail(std::size_t size) {
  std::string text = "[S]\r\nk=old\r\n";
  for (int i = 0; text.size() < size; ++i) {
    text += "[T" + std::to_string(i) + "]\r\nx=" + std::string(200, 'x') + "\r\n";
  }
  return text;
}

// The stat of path.
struct stat status_of(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// The capabilities cap_net_raw+ep, as setcap(8) stores them.
std::string net_raw_capabilities() {
  vfs_cap_data raw{};
  raw.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  raw.data[0].permitted = 1U << CAP_NET_RAW;
  return {reinterpret_cast<const char*>(&raw), XATTR_CAPS_SZ_2};
}

// Gives path the capabilities of net_raw_capabilities(); false where its
// file system keeps none.
bool give_capabilities(const fs::path& path) {
  const std::string capabilities = net_raw_capabilities();
  return ::setxattr(path.c_str(), "security.capability", capabilities.data(), capabilities.size(), 0) == 0;
}

// The capabilities of path as stored; empty when it has none.
std::string capabilities_of(const fs::path& path) {
  std::string value(64, '\0');
  const ssize_t got = ::getxattr(path.c_str(), "security.capability", value.data(), value.size());
  value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return value;
}

// Polls until the tool's temporary file in folder holds data; its path, or
// empty when the tool ended (or took too long) first.
fs::path wait_for_filling(const fs::path& folder, pid_t child) {
  for (const auto give_up = std::chrono::steady_clock::now() + 20s;
       still_running(child) && std::chrono::steady_clock::now() < give_up;) {
    for (const std::string& name : temporary_files(folder)) {
      std::error_code ignored;
      if (fs::file_size(folder / name, ignored) > 0) {
        return folder / name;
      }
    }
    std::this_thread::sleep_for(100us);
  }
  return {};
}

class OwnerAndMode : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (const std::string reason = other_user_missing(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    source = file("src.ini");
    write_bytes(source, "[S]\r\nk=new\r\n");
    dest = folder / "app.ini";
  }

  // Makes dest hold `bytes`, owned by `owner` and `group`, with `mode`.
  void prepare(const std::string& bytes, uid_t owner, gid_t group, mode_t mode) const {
    write_bytes(dest, bytes);
    ASSERT_EQ(::chown(dest.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(dest.c_str(), mode), 0);  // after chown, which clears set-id bits
  }

  // Copies S/k from the source to dest under strace, with one system call
  // answering with an error.
  [[nodiscard]] ProgramRun copy_with_fault(const std::string& call, const std::string& error) const {
    return run_program("strace", {"-qq", "-o", "/dev/null", "-e", "inject=" + call + ":error=" + error, "--",
                                  tool_under_test(), source, dest.string(), "S", "k"});
  }

  std::string source;
  fs::path dest;
};

TEST_F(OwnerAndMode, SetIdBitsAreKeptWhenNobodyWritesTheOldFile) {
  prepare("[S]\r\nk=old\r\n", 0, other_user, 06775);
  const ino_t inode = status_of(dest).st_ino;

  const ProgramRun run = run_program(tool_under_test(), {source, dest.string(), "S", "k"});
  EXPECT_EQ(run.out, expected_banner() + written("new"));
  EXPECT_EQ(read_bytes(dest), "[S]\r\nk=new\r\n");
  const struct stat after = status_of(dest);
  EXPECT_NE(after.st_ino, inode) << "replaced, not edited in place";
  EXPECT_EQ(after.st_mode & 07777, 06775U);
  EXPECT_EQ(after.st_uid, 0U);
  EXPECT_EQ(after.st_gid, other_user);
}

TEST_F(OwnerAndMode, CapabilitiesAreKept) {
  prepare("[S]\r\nk=old\r\n", 0, 0, 0755);
  if (!give_capabilities(dest)) {
    GTEST_SKIP() << "this file system keeps no capabilities";
  }
  const ino_t inode = status_of(dest).st_ino;

  const ProgramRun run = run_program(tool_under_test(), {source, dest.string(), "S", "k"});
  EXPECT_EQ(run.out, expected_banner() + written("new"));
  EXPECT_EQ(read_bytes(dest), "[S]\r\nk=new\r\n");
  EXPECT_NE(status_of(dest).st_ino, inode) << "replaced, not edited in place";
  EXPECT_EQ(capabilities_of(dest), net_raw_capabilities()) << "the new file lost its capabilities";
}

TEST_F(OwnerAndMode, PrivilegesTheKernelTakesDuringTheCopyAreNotGivenBack) {
  // A set-id root file with capabilities that the other user's group may
  // write: a write by that user makes the kernel clear its set-id bits and
  // remove its capabilities, so that the user's bytes never run with
  // root's rights. The write comes while the tool, holding the lock, is
  // copying the file.
  const std::string old = profile_with_long_tail(60'000'000);
  int attacked = 0;
  for (int attempt = 0; attempt < 10 && attacked == 0; ++attempt) {
    prepare(old, 0, other_user, 06775);
    const bool capable = give_capabilities(dest);
    const pid_t child = start_program(tool_under_test(), {source, dest.string(), "S", "k"});
    ASSERT_GT(child, 0);
    const fs::path temp = wait_for_filling(folder, child);
    ::kill(child, SIGSTOP);
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    std::error_code ignored;
    if (temp.empty() || fs::file_size(temp, ignored) >= old.size()) {
      // Seen too late: the copy was done.
      ::kill(child, SIGCONT);
      wait_for_program(child);
      continue;
    }
    const ProgramRun attack = run_as_other_user("sh", {"-c", R"(printf 'planted=1\r\n' >> "$1")", "sh", dest.string()});
    const mode_t attacked_mode = status_of(dest).st_mode & 07777;
    ::kill(child, SIGCONT);
    status = wait_for_program(child);
    ASSERT_EQ(attack.exit_status, 0) << attack.err;
    ASSERT_EQ(attacked_mode, 0775U) << "the kernel kept the set-id bits of a file another user wrote";
    ASSERT_EQ(capabilities_of(dest), "") << "the kernel kept the capabilities of a file another user wrote";
    ++attacked;

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const struct stat after = status_of(dest);
    EXPECT_EQ(after.st_mode & set_id_bits, 0U)
        << "the new file has set-id bits: mode " << std::oct << (after.st_mode & 07777);
    EXPECT_EQ(after.st_mode & 0777, 0775U);
    EXPECT_EQ(capabilities_of(dest), "") << "the new file has capabilities (given: " << capable << ")";
    EXPECT_EQ(after.st_uid, 0U);
    EXPECT_EQ(after.st_gid, other_user);
    EXPECT_TRUE(read_bytes(dest).starts_with("[S]\r\nk=new\r\n"));
    EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
  }
  EXPECT_GT(attacked, 0) << "the tool was never stopped in the middle of its copy";
}

TEST_F(OwnerAndMode, AnOwnerRootCannotGiveFailsTheWriteAndChangesNothing) {
  if (const std::string reason = strace_missing(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  if (const std::string reason = sanitized_tool("whose runtime does not survive injected faults"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  for (const char* error : {"EPERM", "EIO"}) {
    SCOPED_TRACE(error);
    prepare("[S]\r\nk=old\r\n", other_user, other_user, 0644);
    const ino_t inode = status_of(dest).st_ino;

    const ProgramRun run = copy_with_fault("fchown", error);
    EXPECT_EQ(run.out, expected_banner() + not_written("new"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_bytes(dest), "[S]\r\nk=old\r\n");
    const struct stat after = status_of(dest);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, other_user);
    EXPECT_EQ(after.st_gid, other_user);
    EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
  }
}

TEST_F(OwnerAndMode, AnOwnerThatNeedNotBeGivenOrHasNowhereToGoIsNoFailure) {
  if (const std::string reason = strace_missing(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  if (const std::string reason = sanitized_tool("whose runtime does not survive injected faults"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // Root's own file: the new file is root's already.
  prepare("[S]\r\nk=old\r\n", 0, 0, 0644);
  ProgramRun run = copy_with_fault("fchown", "EIO");
  EXPECT_EQ(run.out, expected_banner() + written("new"));
  EXPECT_EQ(read_bytes(dest), "[S]\r\nk=new\r\n");
  EXPECT_EQ(status_of(dest).st_uid, 0U);

  // A file system that keeps no owners (FAT through FUSE answers ENOSYS)
  // has none to lose.
  for (const char* error : {"ENOSYS", "EOPNOTSUPP"}) {
    SCOPED_TRACE(error);
    prepare("[S]\r\nk=old\r\n", other_user, other_user, 0644);
    run = copy_with_fault("fchown", error);
    EXPECT_EQ(run.out, expected_banner() + written("new"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_bytes(dest), "[S]\r\nk=new\r\n");
    EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vexlo::testing
