#ifndef VEXLO_SAFE_FILE_FIND_MOUNT_SERVER_H
#define VEXLO_SAFE_FILE_FIND_MOUNT_SERVER_H

// Who serves a FUSE mount. Any user may serve one over a folder of their
// own, and where the admin allows it (user_allow_other in /etc/fuse.conf)
// make it reachable by everyone, root included: then every call on it, a
// stat too, waits for that user's program, which may never answer. Like a
// link that would lead a write into another user's territory, such a mount
// is refused before anything on it is asked: its mount id comes from the
// descriptor's /proc/self/fdinfo entry (the kernel's, no call on the file
// system) and its server's user from the user_id= option that
// /proc/self/mountinfo shows for it.

#include <sys/types.h>

namespace vexlo::safe_file {

// The mount ids already found served by root or the caller, so that a path
// asks once per mount it crosses.
struct MountsSeen {
  int last_trusted = -1;
};

// True when the descriptor fd (opened O_PATH, nothing asked of its file
// system yet) lies on a FUSE mount served by a user other than root and
// `caller`. False where that cannot be told (no /proc): such a mount is then
// used like any other.
bool served_by_another_user(int fd, uid_t caller, MountsSeen& seen);

}  // namespace vexlo::safe_file

#endif
