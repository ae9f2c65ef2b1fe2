#ifndef VEXLO_SAFE_FILE_FIND_DESTINATION_FOLDER_H
#define VEXLO_SAFE_FILE_FIND_DESTINATION_FOLDER_H

// Where a write goes: the folder that holds the destination, opened once,
// and the destination's name in that folder.
//
// Calling sequence:
//
//   const StickyFolderRules rules = read_sticky_folder_rules();
//   Destination dest;
//   if (resolve_destination(path, rules, dest)) {
//     ... open_locked(dest, ...) (locked_file.h), then every later step
//         works relative to dest.folder_fd: openat, renameat, unlinkat and
//         flush_folder(), never by a path ...
//   }
//   // the end of dest closes the folder, releasing its lock
//
// The path is looked up one part at a time (link_walk.h): every symbolic
// link on the way, among its folders or at its end, is followed hop by hop,
// and only where the kernel itself would follow it for this user
// (fs.protected_symlinks) and where it does not lead from a user's link or
// folder to what someone else owns; a refused link fails the lookup, a loop
// too. Once resolved, the
// folder is never looked up by name again: renaming it, or swapping it for a
// link to another folder, cannot move the write elsewhere.

#include <sys/types.h>
#include <string>

#include "safe_file/find/sticky_folder_rules.h"
#include "system/unique_fd.h"

namespace vexlo::safe_file {

// The permission bits a new file is asked for; the umask or the folder's
// default ACL then decides, as for any program's new file.
inline constexpr mode_t new_file_mode = 0666;

struct Destination {
  system::UniqueFd folder_fd;       // the folder, open; its end releases the folder's lock
  bool folder_readable = false;     // opened for reading; else only a reference (O_PATH) to a folder
                                    // this user may write in but not read
  bool folder_keeps_names = false;  // append-only or immutable: its names can be neither removed nor replaced
  bool folder_locked = false;       // this writer holds the folder's lock (lock_folder_if_needed())
  std::string name;                 // the destination's name in that folder
  uid_t owner_bound = static_cast<uid_t>(-1);  // the only owner the file may have: the user whose link led
                                               // here (link_walk.h); -1 for none
};

// Resolves `path` into dest. False, with nothing to close, when the path's
// folder cannot be opened, when it names a folder, or when a link at its
// end is refused, unreadable or part of a loop. On success dest.name was
// not a link when looked at; it may be missing, and it may be anything
// else, which open_locked() then refuses.
bool resolve_destination(const std::string& path, const StickyFolderRules& rules, Destination& dest);

// Makes a change of the folder's names (a rename, a new name) durable. A
// folder that may not be read cannot be flushed on its own: the whole file
// system holding `fd_on_same_file_system` is flushed instead. False when
// the flush failed: the change may then be lost in a crash, and its caller
// undoes it (replace_file.h) or fails.
bool flush_folder(const Destination& dest, int fd_on_same_file_system);

}  // namespace vexlo::safe_file

#endif
