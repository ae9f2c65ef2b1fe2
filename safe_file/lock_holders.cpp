#include "safe_file/lock_holders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vexlo::safe_file {

namespace {

// One line of /proc/locks, as far as it matters here.
struct LockLine {
  bool is_flock = false;
  bool is_waiter = false;  // "->": a process waiting for the lock, not holding it
  long pid = 0;
  unsigned long long inode = 0;
};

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
  unsigned major = 0;
  unsigned minor = 0;
  return std::sscanf(kind, "FLOCK %15s %15s %ld %x:%x:%llu", mode, access, &line.pid, &major, &minor, &line.inode) == 6;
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
  std::FILE* status = std::fopen(path.c_str(), "re");
  if (status == nullptr) {
    return false;
  }
  bool writer = false;
  char text[256];
  while (std::fgets(text, sizeof text, status) != nullptr) {
    unsigned long users[4] = {};
    if (std::sscanf(text, "Uid: %lu %lu %lu %lu", &users[0], &users[1], &users[2], &users[3]) == 4) {
      writer = std::ranges::all_of(users, [writers](unsigned long user) { return is_one_of(user, writers); });
      break;
    }
  }
  std::fclose(status);
  return writer;
}

}  // namespace

LockHolder holder_of_lock(ino_t inode, std::initializer_list<uid_t> writers) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) {
    return LockHolder::none_listed;
  }
  // Matched by inode number alone: the device numbers in /proc/locks are
  // the file system's, which stat() does not give on btrfs. A lock on
  // another file system's inode of the same number can only make a writer
  // wait a while, never skip a writer's lock.
  LockHolder holder = LockHolder::none_listed;
  char text[512];
  while (holder != LockHolder::writer && std::fgets(text, sizeof text, locks) != nullptr) {
    LockLine line;
    if (parse_lock_line(text, line) && line.is_flock && !line.is_waiter && line.inode == inode) {
      holder = line.pid > 0 && runs_as_one_of(line.pid, writers) ? LockHolder::writer : LockHolder::someone_else;
    }
  }
  std::fclose(locks);
  return holder;
}

}  // namespace vexlo::safe_file
