#ifndef VEXLO_SYSTEM_FILE_BLOCKS_H
#define VEXLO_SYSTEM_FILE_BLOCKS_H

// Moving bytes between open files in large blocks, for the writers. Each
// call says only whether every byte was moved: after a failure the output
// holds some of them, and its caller undoes or discards it. A signal that
// interrupts a call without ending the process is not a failure: the call
// goes on.

#include <cstdint>
#include <vector>

#include "system/splice.h"

namespace vexlo::system {

// The size of one block moved at a time.
inline constexpr std::size_t copy_block_size = std::size_t{256} * 1024;

// An `until` for copy_range that means: to the end of the input.
inline constexpr std::uint64_t to_end = ~std::uint64_t{0};

// An `offset` for write_all that means: at the file's current offset.
inline constexpr std::uint64_t at_file_offset = ~std::uint64_t{0};

// Writes all of [data, data + size) to fd at `offset` (or at_file_offset).
bool write_all(int fd, const char* data, std::size_t size, std::uint64_t offset);

// Writes the new bytes of `edit` to fd at `offset` (or at_file_offset), its
// borrowed piece straight from where its owner holds it.
bool write_inserted(int fd, const Splice& edit, std::uint64_t offset);

// Reads exactly `size` bytes of fd at `offset`; false on an error or when
// the file ends first.
bool read_exactly_at(int fd, char* data, std::size_t size, std::uint64_t offset);

// Appends bytes [from, until) of `in` to `out`. Fails if `in` ends before
// `until` (unless until is to_end). `block` is scratch space for file
// systems that cannot copy in the kernel; it must not be empty when `in`
// may lie on one. The holes of a sparse `in` (where the file system tells
// them, SEEK_DATA) stay holes in `out`, so copying them costs nothing.
bool copy_range(int in, int out, std::uint64_t from, std::uint64_t until, std::vector<char>& block);

}  // namespace vexlo::system

#endif
