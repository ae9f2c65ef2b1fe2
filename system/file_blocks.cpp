#include "system/file_blocks.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace vexlo::system {

bool write_all(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t put =
        offset == at_file_offset ? ::write(fd, data, size) : ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    if (offset != at_file_offset) {
      offset += static_cast<std::uint64_t>(put);
    }
  }
  return true;
}

bool write_inserted(int fd, const Splice& edit, std::uint64_t offset) {
  std::uint64_t at = offset;
  for (const std::string_view piece :
       {std::string_view(edit.insert), edit.borrowed, std::string_view(edit.insert_after)}) {
    if (piece.empty()) {
      continue;
    }
    if (!write_all(fd, piece.data(), piece.size(), at)) {
      return false;
    }
    if (at != at_file_offset) {
      at += piece.size();
    }
  }
  return true;
}

bool read_exactly_at(int fd, char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

namespace {

// How much one copy_file_range call moves: small enough that no call runs
// for long, large enough that the calls cost nothing.
constexpr std::uint64_t kernel_copy_step = std::uint64_t{8} * 1024 * 1024;

// What an attempt to copy inside the kernel came to.
enum class KernelCopy { done, unsupported, failed };

// Copies [from, until) of `in` to `out` without bringing the bytes into this
// process. `from` advances past what was copied, also when it stops early.
KernelCopy copy_in_kernel(int in, int out, std::uint64_t& from, std::uint64_t until) {
  while (from < until) {
    auto offset = static_cast<off_t>(from);
    const std::uint64_t wanted = until - from < kernel_copy_step ? until - from : kernel_copy_step;
    const ssize_t copied = ::copy_file_range(in, &offset, out, nullptr, wanted, 0);
    if (copied < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Not offered for these files: the caller copies through a buffer.
      const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
      return unsupported ? KernelCopy::unsupported : KernelCopy::failed;
    }
    if (copied == 0) {
      // The input ended early: only acceptable when copying to its end.
      return until == to_end ? KernelCopy::done : KernelCopy::failed;
    }
    from += static_cast<std::uint64_t>(copied);
  }
  return KernelCopy::done;
}

// Copies [from, until) of `in` to `out` through `block`.
bool copy_through_buffer(int in, int out, std::uint64_t from, std::uint64_t until, std::vector<char>& block) {
  while (from < until) {
    const std::uint64_t wanted = until - from < block.size() ? until - from : block.size();
    const ssize_t got = ::pread(in, block.data(), wanted, static_cast<off_t>(from));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (got == 0) {
      return until == to_end;
    }
    if (!write_all(out, block.data(), static_cast<std::size_t>(got), at_file_offset)) {
      return false;
    }
    from += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Copies [from, until) of `in` to `out`, all of it, holes as zeros.
bool copy_all(int in, int out, std::uint64_t from, std::uint64_t until, std::vector<char>& block) {
  switch (copy_in_kernel(in, out, from, until)) {
    case KernelCopy::done:
      return true;
    case KernelCopy::unsupported:
      return copy_through_buffer(in, out, from, until, block);
    case KernelCopy::failed:
      break;
  }
  return false;
}

// Where the next data of `in` at or after `at` starts, and where it ends,
// as the file system tells (SEEK_DATA, SEEK_HOLE): a run of data, or none
// before `end` (`start` == end). False when the file system cannot tell.
bool next_data(int in, std::uint64_t at, std::uint64_t end, std::uint64_t& start, std::uint64_t& stop) {
  const off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
  if (data < 0) {
    // ENXIO: only a hole from here to the file's end, unless the file has
    // shrunk since its size was taken.
    struct stat info = {};
    start = end;
    stop = end;
    return errno == ENXIO && ::fstat(in, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= end;
  }
  const off_t hole = ::lseek(in, data, SEEK_HOLE);
  if (hole < 0) {
    return false;
  }
  start = static_cast<std::uint64_t>(data) < end ? static_cast<std::uint64_t>(data) : end;
  stop = static_cast<std::uint64_t>(hole) < end ? static_cast<std::uint64_t>(hole) : end;
  // Answers that do not move on (a file system that gets them wrong) are
  // not trusted.
  return start >= at && (start == end || stop > start);
}

// Moves out's offset on by `length`, leaving a hole; `at_end` makes sure
// the file reaches that offset even when nothing is written after it.
bool leave_hole(int out, std::uint64_t length, bool at_end) {
  const off_t offset = ::lseek(out, static_cast<off_t>(length), SEEK_CUR);
  if (offset < 0) {
    return false;
  }
  struct stat info = {};
  if (!at_end || (::fstat(out, &info) == 0 && info.st_size >= offset)) {
    return true;
  }
  return ::ftruncate(out, offset) == 0;
}

}  // namespace

bool copy_range(int in, int out, std::uint64_t from, std::uint64_t until, std::vector<char>& block) {
  // The holes of a sparse file stay holes: only its runs of data are
  // copied. Where the file system cannot say where they are, all is copied.
  struct stat info = {};
  if (::fstat(in, &info) != 0) {
    return copy_all(in, out, from, until, block);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (until != to_end && until > size) {
    return false;  // the input ends before `until`
  }
  const std::uint64_t end = until == to_end ? size : until;
  while (from < end) {
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    if (!next_data(in, from, end, start, stop)) {
      return copy_all(in, out, from, until, block);
    }
    if (start > from && !leave_hole(out, start - from, start == end)) {
      return false;
    }
    if (stop > start && !copy_all(in, out, start, stop, block)) {
      return false;
    }
    from = stop > start ? stop : start;
  }
  // Bytes the file gained since it was looked at.
  return until != to_end || copy_all(in, out, from, to_end, block);
}

}  // namespace vexlo::system
