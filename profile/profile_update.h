#ifndef VEXLO_PROFILE_PROFILE_UPDATE_H
#define VEXLO_PROFILE_PROFILE_UPDATE_H

// A read-modify-write of one parameter that no other writer can come
// between: the value is read, a new one made from it, and that stored, all
// under the file's lock. The Windows functions have nothing like it; this
// is ours alone.

#include "profile/parameter_write.h"

namespace vexlo::profile {

// Reads `key` in `section` of `file` (names trimmed of spaces, as by
// GetPrivateProfileStringA), hands the value to `update`, and stores what
// it makes, as WritePrivateProfileStringA would. A missing file, section or
// key, or one without '=', is `absent`, and nothing is created. When the
// file cannot be locked for writing, `update` is still asked (with the
// value read without the lock) and the result is `failed` or `kept`.
WriteResult update_private_profile_string(const char* section, const char* key, const ValueUpdate& update,
                                          const char* file);

}  // namespace vexlo::profile

#endif
