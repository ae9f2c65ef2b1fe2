#ifndef VEXLO_SAFE_FILE_WRITE_EDIT_IN_PLACE_H
#define VEXLO_SAFE_FILE_WRITE_EDIT_IN_PLACE_H

// The fallback for a file that may be written but not replaced: its folder
// forbids new names, or keeps them (append-only), or (with the sticky bit)
// forbids replacing another user's file, or the file system refuses to
// rename over an open file. The edit is applied to the file itself, under
// the lock of locked_file.h.
//
// Calling sequence: with the file open and locked, edit_in_place(fd, edit).
// An edit that must move a tail holding a hole is refused (nothing
// changed): moving it would write the hole out as zeros, at the cost of
// its whole size.
//   1. The old bytes the edit overwrites, [keep_until, resume_at), are
//      read into memory (they are one value, or nothing).
//   2. A file that grows is first extended to its new size, so that a full
//      disk is found before any byte moves.
//   3. The tail, [resume_at, end), is moved block by block to its new place,
//      without reading it all into memory.
//   4. The new bytes are written at keep_until.
//   5. A file that shrinks is cut to its new size.
//   6. The file is fsynced.
// When any step fails, the steps done are undone in reverse: the file is cut
// back or extended again, the tail is moved back, the old bytes are written
// back, and the file is fsynced; then the edit reports failure with the old
// bytes in place. Only when the undo fails too (a second failure, such as a
// disk that stops taking writes altogether) can the file be left holding a
// mix of old and new bytes; the edit still reports failure.
//
// This path is NOT atomic: a reader that does not take the lock may see the
// file half-edited, and a crash in the middle can leave it so. Terminating
// signals are held back until the edit, or its undo, is complete
// (write_signals.h).

#include "system/splice.h"

namespace vexlo::safe_file {

// Applies edit to the regular file open for reading and writing on fd; on
// failure the file holds its old bytes again (see above).
bool edit_in_place(int fd, const system::Splice& edit);

}  // namespace vexlo::safe_file

#endif
