#ifndef VEXLO_FORMAT_PROFILE_EDIT_H
#define VEXLO_FORMAT_PROFILE_EDIT_H

// The smallest change that stores one parameter, as a splice of the file's
// bytes (system/splice.h).

#include <string_view>

#include "format/profile_scan.h"
#include "system/splice.h"

namespace vexlo::format {

// The edit that makes `key` in `section` read as `value`, given a scan of the
// file for that pair. Names must be trimmed already. It never makes a file
// begin with a UTF-16 byte-order mark: new bytes at the start of a file are
// a header, which begins with '['. The edit borrows `value` (a value may
// be long): it must stay where it is until the edit is carried out.
system::Splice plan_edit(const ProfileScan& scan, std::string_view section, std::string_view key,
                         std::string_view value);

// Makes the edit's new bytes those of a file in `encoding`: UTF-16 files get
// them re-encoded, in the file's byte order, into bytes of the edit's own. False, with the edit unusable,
// when the section, key or value is not valid UTF-8 and so could not be
// stored faithfully in a UTF-16 file.
bool encode_edit(TextEncoding encoding, std::string_view section, std::string_view key, std::string_view value,
                 system::Splice& edit);

}  // namespace vexlo::format

#endif
