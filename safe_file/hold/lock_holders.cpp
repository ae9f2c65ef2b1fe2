#include "safe_file/hold/lock_holders.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::safe_file {

namespace {

// One line of /proc/locks, as far as it matters here.
struct LockLine {
  bool is_flock = false;
  bool is_waiter = false;  // "->": a process waiting for the lock, not holding it
  long pid = 0;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long inode = 0;
};

// Closes a stdio file at the end of its owner.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads the fields of a line such as
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; false when it has
// another shape.
bool parse_lock_line(const char* text, LockLine& line) {
  line.is_waiter = std::strstr(text, "->") != nullptr;
  const char* kind = std::strstr(text, "FLOCK");
  line.is_flock = kind != nullptr;
  if (!line.is_flock) {
    return true;
  }
  char mode[16] = {};
  char access[16] = {};
  return std::sscanf(kind, "FLOCK %15s %15s %ld %x:%x:%llu", mode, access, &line.pid, &line.major, &line.minor,
                     &line.inode) == 6;
}

// True when `user` is one of `writers`.
bool is_one_of(unsigned long user, std::initializer_list<uid_t> writers) {
  return std::ranges::any_of(writers, [user](uid_t writer) { return user == writer; });
}

// True when every user of process `pid` (real, effective, saved and file
// system) is one of `writers`: a set-uid program started by someone else
// does not count. False when they cannot be read (the process has ended,
// while a descriptor it passed on keeps the lock, or it lies in another
// process namespace).
bool runs_as_one_of(long pid, std::initializer_list<uid_t> writers) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  const OpenFile status(std::fopen(path.c_str(), "re"));
  if (status == nullptr) {
    return false;
  }
  char text[256];
  while (std::fgets(text, sizeof text, status.get()) != nullptr) {
    unsigned long users[4] = {};
    if (std::sscanf(text, "Uid: %lu %lu %lu %lu", &users[0], &users[1], &users[2], &users[3]) == 4) {
      return std::ranges::all_of(users, [writers](unsigned long user) { return is_one_of(user, writers); });
    }
  }
  return false;
}

// What the holders listed in `lines` come to.
LockHolder holder_among(const std::vector<LockLine>& lines, std::initializer_list<uid_t> writers) {
  if (lines.empty()) {
    return LockHolder::none_listed;
  }
  const bool writer = std::ranges::any_of(
      lines, [writers](const LockLine& line) { return line.pid > 0 && runs_as_one_of(line.pid, writers); });
  return writer ? LockHolder::writer : LockHolder::someone_else;
}

}  // namespace

LockHolder holder_of_lock(int fd, std::initializer_list<uid_t> writers) {
  struct stat file {};
  struct statfs file_system {};
  if (::fstat(fd, &file) != 0 || ::fstatfs(fd, &file_system) != 0) {
    return LockHolder::none_listed;
  }
  // The device numbers in /proc/locks are the file system's, which stat()
  // gives too, but on btrfs (a number per subvolume): there the inode
  // number alone decides, and a lock of another file system's inode of that
  // number can only make a writer wait.
  const bool device_known = file_system.f_type != BTRFS_SUPER_MAGIC;
  const OpenFile locks(std::fopen("/proc/locks", "re"));
  if (locks == nullptr) {
    return LockHolder::none_listed;
  }
  std::vector<LockLine> holders;
  char text[512];
  while (std::fgets(text, sizeof text, locks.get()) != nullptr) {
    LockLine line;
    if (parse_lock_line(text, line) && line.is_flock && !line.is_waiter && line.inode == file.st_ino &&
        (!device_known || (line.major == major(file.st_dev) && line.minor == minor(file.st_dev)))) {
      holders.push_back(line);
    }
  }
  return holder_among(holders, writers);
}

}  // namespace vexlo::safe_file
