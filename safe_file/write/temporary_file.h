#ifndef VEXLO_SAFE_FILE_WRITE_TEMPORARY_FILE_H
#define VEXLO_SAFE_FILE_WRITE_TEMPORARY_FILE_H

// The temporary file a new version of the destination is written into, in
// the destination's own folder, before it takes the destination's name.
//
// Calling sequence (replace_file.cpp):
//
//   TemporaryFile temp;
//   if (!create_temporary(folder_fd, mode, temp)) fail;  a new name .vexlo-XXXXXX
//   ... give it its identity, write the content through temp.fd ...
//   if (!ready_to_rename(temp)) fail;
//   rename temp.name to the destination's name, then: renamed(temp);
//   ... flush the folder (temp.fd stays open for that) ...
//
// The temporary file owns its name until renamed() says another name now
// holds the file: on every other way out (a failure, an early return, an
// exception) the end of `temp` closes it and removes the name; a
// terminating signal removes it too (write_signals.h), so that only SIGKILL
// or a crash can leave one behind; such a leftover is never the destination
// and is safe to delete. ready_to_rename() makes the content durable.

#include <sys/types.h>
#include <cstddef>

#include "system/unique_fd.h"

namespace vexlo::safe_file {

// The size of a temporary name: ".vexlo-", six random letters or digits,
// and the terminating NUL.
inline constexpr std::size_t temporary_name_size = 16;

struct TemporaryFile {
  system::UniqueFd fd;
  int folder_fd = -1;                   // the folder it is in; not owned
  char name[temporary_name_size] = {};  // ".vexlo-" and six random letters or digits
  bool owns_name = false;               // the name is this file's, to remove at its end

  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();
};

// Creates a file of a new name exclusively in the folder, open for
// reading and writing, with `mode` as the umask or the folder's default
// ACL lets it be. False, with errno telling why and nothing made, when it
// cannot.
bool create_temporary(int folder_fd, mode_t mode, TemporaryFile& temp);

// Renames `name` in the folder onto a new temporary name of its own, written
// into `aside`, never onto a name in use: false, with errno telling why,
// when it cannot (nothing renamed). The file keeps that name until the
// caller renames it back or removes it; nothing here removes it.
bool rename_aside(int folder_fd, const char* name, char (&aside)[temporary_name_size]);

// Flushes the content to disk; false when that fails, and the write must be
// given up.
bool ready_to_rename(const TemporaryFile& temp);

// Says that the file now has another name (the destination's), which is
// not to be removed; the file stays open.
void renamed(TemporaryFile& temp);

// Closes the file and removes its name now, if it still owns it; errno is
// kept. (Its end does the same.)
void discard_temporary(TemporaryFile& temp);

}  // namespace vexlo::safe_file

#endif
