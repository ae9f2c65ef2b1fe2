#ifndef VEXLO_SYSTEM_OWNED_TEXT_H
#define VEXLO_SYSTEM_OWNED_TEXT_H

// A text in a block from malloc(), terminated after its last byte, that
// moves from owner to owner and is never copied to be handed on: a value
// read from a file stays in the area its line was read into, and a value
// may be as long as 2 GiB.

#include <cstddef>
#include <string_view>
#include <utility>

#include "system/growing_buffer.h"

namespace vexlo::system {

struct OwnedText {
  GrowingBuffer area;  // holds the text at `begin`, then a terminator; empty for no text yet
  std::size_t begin = 0;
  std::size_t size = 0;

  [[nodiscard]] const char* c_str() const { return area.data() == nullptr ? "" : area.data() + begin; }
  [[nodiscard]] std::string_view view() const { return {c_str(), size}; }
};

// Compares a text's bytes with other text.
inline bool operator==(const OwnedText& text, std::string_view other) { return text.view() == other; }

// Makes `text` hold area[from, from + size) where it is, in `area` itself:
// a terminator goes after it, and the area is cut to end there (realloc()
// gives a large block's pages beyond that back without copying; the few
// bytes before `from` stay). False, with `text` unchanged, when memory runs
// out.
inline bool take_area(GrowingBuffer&& area, std::size_t from, std::size_t size, OwnedText& text) {
  if (!resize_buffer(area, from + size + 1)) {
    return false;
  }
  area[from + size] = '\0';
  text.area = std::move(area);
  text.begin = from;
  text.size = size;
  return true;
}

// Makes `text` a copy of `bytes`. False, with `text` unchanged, when memory
// runs out.
inline bool copy_text(std::string_view bytes, OwnedText& text) {
  GrowingBuffer area;
  if (!resize_buffer(area, bytes.size() + 1)) {
    return false;
  }
  bytes.copy(area.data(), bytes.size());
  area[bytes.size()] = '\0';
  text.area = std::move(area);
  text.begin = 0;
  text.size = bytes.size();
  return true;
}

}  // namespace vexlo::system

#endif
