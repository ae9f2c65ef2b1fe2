#ifndef VEXLO_SAFE_FILE_TEMPORARY_FILE_H
#define VEXLO_SAFE_FILE_TEMPORARY_FILE_H

// The temporary file a new version of the destination is written into, in
// the destination's own folder, before it takes the destination's name.
//
// Calling sequence (replace_file.cpp):
//
//   TemporaryFile temp;
//   create_temporary(folder_fd, mode, temp);   a new name .vexlo-XXXXXX
//   ... give it its identity, write the content ...
//   if (!ready_to_rename(temp)) discard_temporary(folder_fd, temp);
//   else rename temp.name to the destination's name, then flush the
//        folder, then close_temporary(temp);
//
// ready_to_rename() is the last moment to give up: it makes the content
// durable, and refuses once a terminating signal has come (write_signals.h).
// After the rename the new content is in place. On any failure before it,
// discard_temporary() removes the file, so that only SIGKILL or a crash can
// leave one behind; such a leftover is never the destination and is safe
// to delete.

#include <sys/types.h>

namespace vexlo::safe_file {

struct TemporaryFile {
  int fd = -1;
  char name[16] = {};  // ".vexlo-" and six random letters or digits
};

// Creates a file of a new name exclusively in the folder, open for
// reading and writing, with `mode` as the umask or the folder's default
// ACL lets it be. False, with errno telling why, when it cannot.
bool create_temporary(int folder_fd, mode_t mode, TemporaryFile& temp);

// Flushes the content to disk; false when that fails or a terminating
// signal has come, and the write must be given up.
bool ready_to_rename(const TemporaryFile& temp);

// Closes the temporary file and removes it; errno is kept.
void discard_temporary(int folder_fd, TemporaryFile& temp);

// Closes the temporary file once it has been renamed.
void close_temporary(TemporaryFile& temp);

}  // namespace vexlo::safe_file

#endif
