#include "safe_file/write/edit_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "system/file_blocks.h"
#include "system/write_signals.h"

namespace vexlo::safe_file {

namespace {

// An edit of one file in place, and how far it has come, so that a failure
// can be undone.
struct InPlaceEdit {
  int fd = -1;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  std::uint64_t keep_until = 0;
  std::uint64_t resume_at = 0;    // where the tail starts in the old file
  std::uint64_t new_tail_at = 0;  // and in the new one
  std::string old_middle;         // the old bytes [keep_until, resume_at)
  std::vector<char> block;

  bool size_changed = false;     // extended or cut: its size may no longer be old_size
  bool bytes_written = false;    // bytes below old_size may have been overwritten
  std::uint64_t tail_moved = 0;  // bytes of the tail moved whole
};

// The length of the tail.
std::uint64_t tail_length(const InPlaceEdit& edit) { return edit.old_size - edit.resume_at; }

// Moves `length` bytes at `from` to `to`, block by block in the order that
// never overwrites a byte before it has been moved: moving up, from the end;
// moving down, from the start. `moved` counts the bytes moved whole, at that
// end. When a block's write fails, that block's own bytes (which a partial
// write may have overwritten) are written back where they came from.
bool move_bytes(int fd, std::uint64_t from, std::uint64_t length, std::uint64_t to, std::vector<char>& block,
                std::uint64_t& moved) {
  moved = 0;
  while (moved < length) {
    const std::uint64_t size = length - moved < block.size() ? length - moved : block.size();
    const std::uint64_t at = to > from ? length - moved - size : moved;
    if (!system::read_exactly_at(fd, block.data(), size, from + at)) {
      return false;
    }
    if (!system::write_all(fd, block.data(), size, to + at)) {
      static_cast<void>(system::write_all(fd, block.data(), size, from + at));
      return false;
    }
    moved += size;
  }
  return true;
}

// Moves the part of the tail that was moved back to where it was.
bool move_tail_back(InPlaceEdit& edit) {
  const std::uint64_t moved = edit.tail_moved;
  if (moved == 0) {
    return true;
  }
  // Moving up went from the end of the tail, moving down from its start.
  const std::uint64_t skipped = edit.new_tail_at > edit.resume_at ? tail_length(edit) - moved : 0;
  std::uint64_t moved_back = 0;
  return move_bytes(edit.fd, edit.new_tail_at + skipped, moved, edit.resume_at + skipped, edit.block, moved_back);
}

// Undoes what the edit has done so far; false when that fails too.
bool undo(InPlaceEdit& edit) {
  bool undone = true;
  // Extend a cut file first: the tail's bytes are still at their new place.
  if (edit.size_changed && edit.new_size < edit.old_size) {
    undone = ::ftruncate(edit.fd, static_cast<off_t>(edit.old_size)) == 0;
  }
  // A tail moved down, and the new bytes, overwrite the old middle; a
  // failed write may have overwritten some of it. It goes back last.
  if (edit.bytes_written) {
    undone = undone && move_tail_back(edit) &&
             system::write_all(edit.fd, edit.old_middle.data(), edit.old_middle.size(), edit.keep_until);
  }
  if (edit.size_changed && edit.new_size > edit.old_size) {
    undone = ::ftruncate(edit.fd, static_cast<off_t>(edit.old_size)) == 0 && undone;
  }
  return ::fsync(edit.fd) == 0 && undone;
}

// Reserves the room a growing file needs, before any byte moves. A file
// system that cannot reserve space goes without: the moved tail extends the
// file as it is written. (Not posix_fallocate(), whose fallback writes into
// the file, which some FUSE file systems then get wrong.)
bool grow(InPlaceEdit& edit) {
  edit.size_changed = true;  // even a failed reservation may have extended it
  if (::fallocate(edit.fd, 0, static_cast<off_t>(edit.old_size), static_cast<off_t>(edit.new_size - edit.old_size)) ==
      0) {
    return true;
  }
  return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// True when the file system says [from, size) of fd holds a hole.
bool has_hole_after(int fd, std::uint64_t from, std::uint64_t size) {
  const off_t hole = ::lseek(fd, static_cast<off_t>(from), SEEK_HOLE);
  return hole >= 0 && static_cast<std::uint64_t>(hole) < size;
}

// Steps 2 to 6 of the edit (see edit_in_place.h).
bool apply(InPlaceEdit& edit, const system::Splice& splice) {
  if (edit.new_size > edit.old_size && !grow(edit)) {
    return false;
  }
  edit.bytes_written = true;
  if (edit.new_tail_at != edit.resume_at &&
      !move_bytes(edit.fd, edit.resume_at, tail_length(edit), edit.new_tail_at, edit.block, edit.tail_moved)) {
    return false;
  }
  if (!system::write_inserted(edit.fd, splice, edit.keep_until)) {
    return false;
  }
  if (edit.new_size < edit.old_size) {
    edit.size_changed = true;
    if (::ftruncate(edit.fd, static_cast<off_t>(edit.new_size)) != 0) {
      return false;
    }
  }
  return ::fsync(edit.fd) == 0;
}

}  // namespace

bool edit_in_place(int fd, const system::Splice& edit) {
  // Stopped in the middle, the file would be neither old nor new.
  const system::BlockedSignals blocked;
  struct stat info = {};
  if (::fstat(fd, &info) != 0) {
    return false;
  }
  InPlaceEdit state;
  state.fd = fd;
  state.old_size = static_cast<std::uint64_t>(info.st_size);
  if (edit.keep_until > edit.resume_at || edit.resume_at > state.old_size) {
    return false;
  }
  state.keep_until = edit.keep_until;
  state.resume_at = edit.resume_at;
  state.new_tail_at = edit.keep_until + system::inserted_size(edit);
  state.new_size = state.new_tail_at + tail_length(state);
  // A tail with holes would be moved byte by byte, its holes written out
  // as zeros: a small sparse file could take hours and the whole disk.
  if (state.new_tail_at != state.resume_at && tail_length(state) > 0 &&
      has_hole_after(fd, state.resume_at, state.old_size)) {
    return false;
  }
  // Everything that allocates, and the one read the undo needs, come first.
  state.old_middle.resize(edit.resume_at - edit.keep_until);
  state.block.resize(system::copy_block_size);
  if (!system::read_exactly_at(fd, state.old_middle.data(), state.old_middle.size(), edit.keep_until)) {
    return false;
  }
  if (apply(state, edit)) {
    return true;
  }
  static_cast<void>(undo(state));
  return false;
}

}  // namespace vexlo::safe_file
