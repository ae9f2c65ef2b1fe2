#ifndef VEXLO_PROFILE_PROFILE_READ_H
#define VEXLO_PROFILE_PROFILE_READ_H

// A read of one parameter that hands its value over in the area it was read
// into, where GetPrivateProfileStringA must copy it into its caller's: a
// long value is then brought into memory once. The Windows functions have
// nothing like it; this is ours alone.

#include "system/owned_text.h"

namespace vexlo::profile {

// Reads `key` in `section` of `file` as GetPrivateProfileStringA does
// (names trimmed of spaces, the same file rules) into value. False when
// that function would give its fallback: the file, the section or the key
// is missing, the key has no '=', the file cannot be read, or memory runs
// out.
bool get_private_profile_value(const char* section, const char* key, const char* file, system::OwnedText& value);

}  // namespace vexlo::profile

#endif
