#ifndef VEXLO_TESTING_OTHER_USER_H
#define VEXLO_TESTING_OTHER_USER_H

// Acting as another, unprivileged user of the machine, for tests run as
// root: an attacker, or an ordinary user whom file modes bind.

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace vexlo::testing {

// The user (and group) tests act as: "nobody" on Debian.
inline constexpr uid_t other_user = 65534;

// Runs program as other_user, without supplementary groups, through
// util-linux's setpriv.
ProgramRun run_as_other_user(const std::string& program, const std::vector<std::string>& arguments);

// A copy of the tool under test placed in folder (which the caller has made
// reachable), for runs as other_user: the build tree may lie where that user
// cannot go, such as a clone in root's home (mode 0700). Returns its path.
std::string tool_copy_for_other_user(const std::filesystem::path& folder);

// A child process of other_user holding a shared flock() on a file.
struct LockHolder {
  pid_t child = -1;  // -1 when the lock could not be taken
};

// Who opens the file a LockHolder locks: other_user, or root, for a file
// other_user may not reach (such as one on a FUSE mount of root's); the
// lock is other_user's either way.
enum class LockOpener { other_user, root };

// Forks a child that opens path read-only (as `opener` says), takes a
// shared lock on it as other_user, and holds it for `hold` (forever when
// zero). Returns once the child has the lock.
LockHolder hold_shared_lock(const std::string& path, std::chrono::milliseconds hold,
                            LockOpener opener = LockOpener::other_user);

// Ends the holder (if it still runs) and waits for it.
void end_lock_holder(LockHolder& holder);

}  // namespace vexlo::testing

#endif
