// An allocator that fails when told to, preloaded (LD_PRELOAD) into the tool
// by the tests that check what a write leaves when memory runs out:
//
//   VEXLO_FAIL_ALLOCATION=N    the N-th allocation of the process returns
//                              NULL (ENOMEM); the others succeed
//   VEXLO_COUNT_ALLOCATIONS=F  at exit, the number of allocations is
//                              written to the file F
//
// Allocations are counted from the process's start: malloc, calloc,
// realloc, aligned_alloc and posix_memalign (operator new calls malloc).
// The C library's own functions do the work.

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

unsigned long allocations = 0;  // made so far, this one included
unsigned long failing = 0;      // the one to fail; 0 for none
bool configured = false;

// Counts one allocation; true when it is the one to fail.
bool fails_now() {
  if (!configured) {
    configured = true;
    const char* chosen = std::getenv("VEXLO_FAIL_ALLOCATION");
    failing = chosen != nullptr ? std::strtoul(chosen, nullptr, 10) : 0;
  }
  ++allocations;
  if (allocations != failing) {
    return false;
  }
  errno = ENOMEM;
  return true;
}

// Writes the count at exit, when asked to.
struct CountAtExit {
  CountAtExit() = default;
  CountAtExit(const CountAtExit&) = delete;
  CountAtExit& operator=(const CountAtExit&) = delete;
  ~CountAtExit() {
    const char* path = std::getenv("VEXLO_COUNT_ALLOCATIONS");
    if (path == nullptr) {
      return;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      return;
    }
    char digits[24];
    std::size_t at = sizeof digits;
    unsigned long left = allocations;
    do {
      digits[--at] = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left > 0);
    static_cast<void>(::write(fd, digits + at, sizeof digits - at));
    ::close(fd);
  }
};
const CountAtExit count_at_exit;

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return fails_now() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept { return fails_now() ? nullptr : __libc_realloc(block, size); }

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (fails_now()) {
    return ENOMEM;
  }
  *block = __libc_memalign(alignment, size);
  return *block != nullptr ? 0 : ENOMEM;
}

}  // extern "C"
