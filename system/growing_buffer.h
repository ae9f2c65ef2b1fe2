#ifndef VEXLO_SYSTEM_GROWING_BUFFER_H
#define VEXLO_SYSTEM_GROWING_BUFFER_H

// A block of bytes that grows without copying where it can: realloc() moves
// a large block by remapping its pages, so growing a buffer that holds a
// long line costs neither a copy of what it holds nor clearing the new part
// (a std::vector would do both, and touch every new page twice).

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vexlo::system {

// Frees a block from malloc() or realloc().
struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};

struct GrowingBuffer {
  std::unique_ptr<char, FreeBlock> block;
  std::size_t size = 0;

  [[nodiscard]] char* data() const { return block.get(); }
  char& operator[](std::size_t at) const { return block.get()[at]; }
};

// Makes the buffer `size` bytes long, keeping its first bytes; the bytes
// added are not cleared. False, with the buffer as it was, when there is
// not enough memory.
inline bool resize_buffer(GrowingBuffer& buffer, std::size_t size) {
  char* grown = static_cast<char*>(std::realloc(buffer.block.get(), size));
  if (grown == nullptr) {
    return false;
  }
  static_cast<void>(buffer.block.release());
  buffer.block.reset(grown);
  buffer.size = size;
  return true;
}

}  // namespace vexlo::system

#endif
