#ifndef VEXLO_SYSTEM_UNIQUE_FD_H
#define VEXLO_SYSTEM_UNIQUE_FD_H

// The one owner of an open file descriptor: its end closes the descriptor
// (and so releases any flock() taken through it). Every descriptor the tool
// opens is held by one of these, so none is leaked on any way out of a
// function, an exception included.

#include <unistd.h>
#include <utility>

namespace vexlo::system {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, still owned here; -1 when there is none.
  [[nodiscard]] int get() const { return fd_; }

  // True when a descriptor is held.
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }

  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace vexlo::system

#endif
