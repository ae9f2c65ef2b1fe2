#include "safe_file/write/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "system/write_signals.h"

namespace vexlo::safe_file {

namespace {

// Names tried before giving up when every one is taken.
constexpr int max_name_attempts = 100;

constexpr char name_prefix[] = ".vexlo-";
constexpr char name_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_letters = 6;

// How often, and how far apart, a removal that finds the file busy is tried:
// one second in all.
constexpr int max_removal_attempts = 50;
constexpr long removal_pause_nanoseconds = 20'000'000;
constexpr int max_quick_attempts = 3;

// Fills the random part of temp.name from the kernel's generator; where it
// has none to give, from the process id and the clock. Either way O_EXCL is
// what makes the name unique: this only makes a taken name unlikely.
void draw_name(char (&name)[temporary_name_size]) {
  unsigned char noise[random_letters] = {};
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // Three letters from the process id, three from the clock's microseconds.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto from_pid = static_cast<unsigned long>(::getpid());
    auto from_clock = static_cast<unsigned long>(now.tv_nsec / 1000);
    for (std::size_t i = 0; i < random_letters; ++i) {
      unsigned long& left = i < random_letters / 2 ? from_pid : from_clock;
      noise[i] = static_cast<unsigned char>(left % (sizeof name_letters - 1));
      left /= sizeof name_letters - 1;
    }
  }
  std::memcpy(name, name_prefix, sizeof name_prefix - 1);
  for (std::size_t i = 0; i < random_letters; ++i) {
    name[sizeof name_prefix - 1 + i] = name_letters[noise[i] % (sizeof name_letters - 1)];
  }
  name[sizeof name_prefix - 1 + random_letters] = '\0';
}

}  // namespace

TemporaryFile::~TemporaryFile() { discard_temporary(*this); }

bool create_temporary(int folder_fd, mode_t mode, TemporaryFile& temp) {
  temp.folder_fd = folder_fd;
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    draw_name(temp.name);
    // Made and recorded as one step: a signal in between would leave it.
    const system::BlockedSignals blocked;
    temp.fd.reset(::openat(folder_fd, temp.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (temp.fd.is_open()) {
      temp.owns_name = true;
      system::remove_on_signal(folder_fd, temp.name);
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

bool rename_aside(int folder_fd, const char* name, char (&aside)[temporary_name_size]) {
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    draw_name(aside);
    if (::renameat2(folder_fd, name, folder_fd, aside, RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

bool ready_to_rename(const TemporaryFile& temp) { return ::fsync(temp.fd.get()) == 0; }

void renamed(TemporaryFile& temp) {
  temp.owns_name = false;
  system::forget_on_signal();
}

void discard_temporary(TemporaryFile& temp) {
  const int error = errno;
  // Closed first: SMB will not remove a file that is still open (EBUSY), and
  // through FUSE the close reaches the server a moment after close()
  // returns, so a refusal is tried again for a short while (and any other
  // failure a few times at once).
  temp.fd.reset();
  for (int attempt = 0; temp.owns_name && attempt < max_removal_attempts; ++attempt) {
    if (::unlinkat(temp.folder_fd, temp.name, 0) == 0 || errno == ENOENT) {
      break;
    }
    if (errno == EBUSY) {
      const timespec pause{0, removal_pause_nanoseconds};
      ::nanosleep(&pause, nullptr);
    } else if (attempt >= max_quick_attempts) {
      break;
    }
  }
  if (temp.owns_name) {
    system::forget_on_signal();
  }
  temp.owns_name = false;
  errno = error;
}

}  // namespace vexlo::safe_file
