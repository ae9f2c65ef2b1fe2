#include <malloc.h>

#include "cli/allocator_setup.h"

namespace vexlo::cli {

// glibc gives a block of 128 KiB or more a mapping of its own, so that
// freeing it gives its pages back at once and realloc() grows it by
// remapping, not copying; but each such block freed raises that bound to its
// size, up to 32 MiB. A UTF-16 line's UTF-8 text grows by doubling, freeing
// each smaller block, so the next long line or value (up to 32 MiB) would
// sit in the heap, where growing copies it and freed pages stay taken: a
// five-argument run on a 24 MiB value held a third more than it needs.
// Fixing the bound at its default keeps every long area in a mapping.
void set_up_allocator() {
  constexpr int mapped_from = 128 * 1024;
  static_cast<void>(mallopt(M_MMAP_THRESHOLD, mapped_from));
}

}  // namespace vexlo::cli
