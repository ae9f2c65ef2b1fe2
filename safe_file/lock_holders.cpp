#include "safe_file/lock_holders.h"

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

// The effective user of process `pid`; false when it cannot be read.
bool effective_user_of(long pid, uid_t& user) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* status = std::fopen(path.c_str(), "re");
  if (status == nullptr) {
    return false;
  }
  bool found = false;
  char text[256];
  while (!found && std::fgets(text, sizeof text, status) != nullptr) {
    unsigned long real = 0;
    unsigned long effective = 0;
    found = std::sscanf(text, "Uid: %lu %lu", &real, &effective) == 2;
    user = static_cast<uid_t>(effective);
  }
  std::fclose(status);
  return found;
}

// True when `user` is one of `writers`.
bool is_one_of(uid_t user, std::initializer_list<uid_t> writers) {
  for (const uid_t writer : writers) {
    if (user == writer) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool locked_by_one_of(ino_t inode, std::initializer_list<uid_t> writers) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) {
    return true;
  }
  // Matched by inode number alone: the device numbers in /proc/locks are
  // the file system's, which stat() does not give on btrfs. A lock on
  // another file system's inode of the same number can only make a writer
  // wait, never skip a writer's lock.
  bool writer_seen = false;
  bool holder_seen = false;
  char text[512];
  while (!writer_seen && std::fgets(text, sizeof text, locks) != nullptr) {
    LockLine line;
    if (!parse_lock_line(text, line)) {
      writer_seen = true;  // a shape not understood: the careful answer
      continue;
    }
    if (!line.is_flock || line.is_waiter || line.inode != inode) {
      continue;
    }
    holder_seen = true;
    uid_t user = 0;
    writer_seen = line.pid <= 0 || !effective_user_of(line.pid, user) || is_one_of(user, writers);
  }
  std::fclose(locks);
  // No holder listed: the lock was let go meanwhile, or is not listed here;
  // either way, worth waiting for.
  return writer_seen || !holder_seen;
}

}  // namespace vexlo::safe_file
