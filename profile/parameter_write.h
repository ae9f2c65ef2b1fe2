#ifndef VEXLO_PROFILE_PARAMETER_WRITE_H
#define VEXLO_PROFILE_PARAMETER_WRITE_H

// Writing one parameter into a profile file: what WritePrivateProfileStringA
// and update_private_profile_string() share. One call is one locked
// read-modify-write of the file, and its result is the truth about the file
// afterwards: `stored` means it holds exactly the new bytes, durably;
// anything else means it holds exactly its old bytes (see the README's
// "What a write guarantees" for the double-fault cases, and SMB's folder
// flush).
//
// A terminating signal ends the process without leaving a temporary file,
// but not in the middle of an edit in place (write_signals.h); running out
// of memory is a failure with nothing changed. The steps: resolve the path (destination_folder.h); open
// and lock the file (locked_file.h); read it; decide the value (for an update, from the value found, while still
// holding the lock); plan the edit; replace the file (replace_file.h) or, where it cannot be replaced, edit it in place
// (edit_in_place.h); or create it when it is missing. A value already in
// place is written by flushing the file and its folder, since an earlier
// run may have stored it and then failed before it was on disk.

#include <functional>
#include <string>
#include <string_view>

namespace vexlo::profile {

// Makes the value to store from the value found (as a read returns it):
// points `replacement` at it and returns true, or returns false to store
// nothing. The update's owner keeps those bytes until the write returns:
// they are written from where they are, not copied (a value may be long).
// They are never `found` itself, whose area is given up before the write.
using ValueUpdate = std::function<bool(std::string_view found, std::string_view& replacement)>;

// What to write. Names are trimmed and hold no line break, nor does the
// value (the caller checks: it may be long); what `update` makes is checked
// here. The value is stored after '=' exactly as given.
struct WriteRequest {
  std::string_view section;
  std::string_view key;
  std::string_view value;               // stored when update is null
  const ValueUpdate* update = nullptr;  // else asked for the value
};

enum class WriteResult {
  stored,  // the file holds the new value, on disk
  absent,  // an update found no value to start from (no file, section or key)
  kept,    // the update chose to store nothing
  failed,  // nothing changed
};

// Writes request into the profile file at path. For an update whose file
// cannot be locked for writing (not this user's to write, a lock held past
// the bound), the value is still read without the lock and handed to the
// update, so that the caller can tell a missing value from an unwritable
// file; the result is then `absent`, `kept` or `failed`.
WriteResult write_parameter_file(const std::string& path, const WriteRequest& request);

}  // namespace vexlo::profile

#endif
