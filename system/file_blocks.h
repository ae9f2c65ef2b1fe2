#ifndef VEXLO_SYSTEM_FILE_BLOCKS_H
#define VEXLO_SYSTEM_FILE_BLOCKS_H

// Moving bytes between open files in large blocks, for the writers. The
// loops that fill a temporary file stop early, reporting failure, once a
// terminating signal has come (see write_signals.h), so an interrupted write
// ends quickly, with nothing changed. Writes into the destination itself (an
// edit in place, or its undo) do not: stopping in the middle would leave the
// file neither old nor new, so they finish and the signal waits.

#include <cstdint>
#include <vector>

namespace vexlo::system {

// The size of one block moved at a time.
inline constexpr std::size_t copy_block_size = std::size_t{256} * 1024;

// An `until` for copy_range that means: to the end of the input.
inline constexpr std::uint64_t to_end = ~std::uint64_t{0};

// An `offset` for write_all that means: at the file's current offset.
inline constexpr std::uint64_t at_file_offset = ~std::uint64_t{0};

// What write_all does once a terminating signal has come.
enum class OnSignal {
  stop,    // give up (into a temporary file, which is then thrown away)
  finish,  // write on (into the destination, which must not be left half-done)
};

// Writes all of [data, data + size) to fd at `offset` (or at_file_offset).
bool write_all(int fd, const char* data, std::size_t size, std::uint64_t offset, OnSignal on_signal);

// Reads exactly `size` bytes of fd at `offset`; false on an error or when
// the file ends first.
bool read_exactly_at(int fd, char* data, std::size_t size, std::uint64_t offset);

// Appends bytes [from, until) of `in` to `out`. Fails if `in` ends before
// `until` (unless until is to_end). `block` is scratch space for file
// systems that cannot copy in the kernel; it must not be empty when `in`
// may lie on one. `on_signal` says whether a terminating signal stops it.
bool copy_range(int in, int out, std::uint64_t from, std::uint64_t until, std::vector<char>& block, OnSignal on_signal);

}  // namespace vexlo::system

#endif
