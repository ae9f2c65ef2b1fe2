#include "profile/parameter_write.h"

#include <unistd.h>
#include <chrono>
#include <new>

#include "format/line_syntax.h"
#include "format/profile_edit.h"
#include "format/profile_scan.h"
#include "profile/read_value.h"
#include "safe_file/find/destination_folder.h"
#include "safe_file/find/sticky_folder_rules.h"
#include "safe_file/hold/locked_file.h"
#include "safe_file/write/edit_in_place.h"
#include "safe_file/write/replace_file.h"
#include "system/write_signals.h"

namespace vexlo::profile {

namespace {

// Resolutions of the path before giving up: each new one means another
// writer renamed a new file in, or created the missing one, or the name was
// swapped for a link, meanwhile. Many writers may come first, and a look
// is cheap: the bound only stops a name swapped for ever.
constexpr int max_attempts = 10000;

// What one attempt came to: a result, or a reason to start again.
struct Attempt {
  WriteResult result = WriteResult::failed;
  bool retry = false;
};

// An attempt that ends the write with `result`.
Attempt ended(WriteResult result) { return {result, false}; }

// An attempt that must be made again from the path.
Attempt again() { return {WriteResult::failed, true}; }

// What an answer of the file layer other than `done` means for the write:
// start again from the path, or fail.
Attempt not_done(safe_file::FileStatus status) {
  return status == safe_file::FileStatus::look_again ? again() : ended(WriteResult::failed);
}

// An attempt that stored, or failed.
Attempt stored_if(bool stored) { return ended(stored ? WriteResult::stored : WriteResult::failed); }

// Where a write may put its edit.
enum class EditWay { replace_if_possible, in_place };

// The value to store, from the request and the scan of the file: the
// request's own, or what the update made; neither is copied (it may be long).
WriteResult choose_value(const WriteRequest& request, const format::ProfileScan& scan, std::string_view& chosen) {
  if (request.update == nullptr) {
    chosen = request.value;
    return WriteResult::stored;
  }
  if (!scan.entry_found || !scan.entry_has_equals) {
    return WriteResult::absent;
  }
  if (!(*request.update)(scan.value.view(), chosen)) {
    return WriteResult::kept;
  }
  return WriteResult::stored;
}

// Stores the request in the file locked in `file`.
Attempt store_into_locked(const safe_file::Destination& dest, safe_file::LockedFile& file, const WriteRequest& request,
                          EditWay way) {
  format::ProfileScan scan;
  if (format::scan_profile(file.fd.get(), request.section, request.key, scan) != format::ScanStatus::done) {
    return ended(WriteResult::failed);
  }
  std::string_view value;
  const WriteResult chosen = choose_value(request, scan, value);
  if (chosen != WriteResult::stored) {
    return ended(chosen);
  }
  // What an update made must still fit on its line (a plain write's value
  // was checked by its caller, and may be long: it is not scanned again).
  if (request.update != nullptr && !format::fits_on_one_line(value)) {
    return ended(WriteResult::failed);
  }
  // A value already in place: nothing to rewrite, but it counts as written
  // only once the file and its folder are on disk.
  if (scan.entry_found && scan.entry_has_equals && scan.value.view() == format::written_value_reading(value)) {
    return stored_if(::fsync(file.fd.get()) == 0 && safe_file::flush_folder(dest, file.fd.get()));
  }
  // The old value is not needed any more: its area (as long as its line)
  // is given back before the new bytes are put together and written.
  scan.value = {};
  system::Splice edit = format::plan_edit(scan, request.section, request.key, value);
  if (!format::encode_edit(scan.encoding, request.section, request.key, value, edit)) {
    return ended(WriteResult::failed);
  }
  if (way == EditWay::replace_if_possible) {
    const safe_file::FileStatus replaced = safe_file::replace_with_edit(dest, file, edit);
    if (replaced == safe_file::FileStatus::look_again) {
      return again();
    }
    if (replaced != safe_file::FileStatus::in_place_only) {
      return stored_if(replaced == safe_file::FileStatus::done);
    }
  }
  if (!safe_file::reads_as_when_locked(file)) {
    return again();  // what the edit moves may not be what was read
  }
  return stored_if(safe_file::edit_in_place(file.fd.get(), edit));
}

// Removes the file this write created, after the write failed, so that the
// name is missing again, as it was. Only when it was still empty once
// locked: then nothing but this write's own bytes can be in it. Removed
// while its lock is still held, so that no writer of ours can have renamed
// a file onto the name in between; but SMB removes no file held open, so
// there it is closed first, while the folder's lock, which every writer
// there holds, keeps the others out.
void remove_created(const safe_file::Destination& dest, safe_file::LockedFile& file) {
  if (dest.folder_locked) {
    file.fd.reset();
  }
  if (file.info.st_size == 0 && safe_file::still_named(dest, file.info)) {
    ::unlinkat(dest.folder_fd.get(), dest.name.c_str(), 0);
  }
  file.fd.reset();
}

// The name a write created, owned until the write stores its value: on
// every other way out, an exception included, it is removed again, so that
// a missing file is still missing after a failure.
struct CreatedName {
  const safe_file::Destination& dest;
  safe_file::LockedFile& file;
  bool kept = false;

  CreatedName(const safe_file::Destination& folder, safe_file::LockedFile& created) : dest(folder), file(created) {}
  CreatedName(const CreatedName&) = delete;
  CreatedName& operator=(const CreatedName&) = delete;
  ~CreatedName() {
    if (!kept) {
      remove_created(dest, file);
    }
  }
};

// Creates the missing file by making its name empty and editing that in
// place, for file systems that cannot name a finished file.
Attempt create_in_place(const safe_file::Destination& dest, std::chrono::steady_clock::time_point deadline,
                        const WriteRequest& request) {
  // From the new name to the value in it, or the name removed again: a
  // signal in between would leave an empty file where none was.
  const system::BlockedSignals blocked;
  safe_file::LockedFile file;
  const safe_file::FileStatus made = safe_file::create_locked(dest, deadline, file);
  if (made != safe_file::FileStatus::done) {
    return not_done(made);
  }
  CreatedName created{dest, file};
  Attempt attempt = store_into_locked(dest, file, request, EditWay::in_place);
  if (attempt.result == WriteResult::stored && !safe_file::flush_folder(dest, file.fd.get())) {
    attempt = ended(WriteResult::failed);
  }
  created.kept = attempt.result == WriteResult::stored;
  return attempt;
}

// Creates the missing file holding just the parameter, unless someone else
// creates it first. Not in a folder that keeps its names (append-only): a
// name made there could not be taken back if the write then failed.
Attempt create_holding(const safe_file::Destination& dest, std::chrono::steady_clock::time_point deadline,
                       const WriteRequest& request) {
  if (dest.folder_keeps_names) {
    return ended(WriteResult::failed);
  }
  const format::ProfileScan empty;
  const system::Splice edit = format::plan_edit(empty, request.section, request.key, request.value);
  const safe_file::FileStatus made = safe_file::create_with_edit(dest, edit);
  if (made == safe_file::FileStatus::in_place_only) {
    return create_in_place(dest, deadline, request);
  }
  return made == safe_file::FileStatus::done ? ended(WriteResult::stored) : not_done(made);
}

// An update that cannot lock its file still reads the value, so that its
// caller can tell a missing value from a file it may not write. It reads
// the file the write resolved, never the path again.
Attempt read_for_failed_update(const safe_file::Destination& dest, const WriteRequest& request) {
  system::OwnedText found;
  std::string_view ignored;
  if (!read_value_at(dest, request.section, request.key, found)) {
    return ended(WriteResult::absent);
  }
  return ended((*request.update)(found.view(), ignored) ? WriteResult::failed : WriteResult::kept);
}

// One attempt on the resolved destination: lock and edit the file, or
// create it when it is missing.
Attempt attempt_write(const safe_file::Destination& dest, const safe_file::StickyFolderRules& rules,
                      std::chrono::steady_clock::time_point deadline, const WriteRequest& request) {
  safe_file::LockedFile file;  // its end releases the lock, after the new file is in place
  const safe_file::FileStatus opened = safe_file::open_locked(dest, rules, deadline, file);
  if (opened == safe_file::FileStatus::done) {
    return store_into_locked(dest, file, request, EditWay::replace_if_possible);
  }
  if (opened == safe_file::FileStatus::missing) {
    return request.update != nullptr ? ended(WriteResult::absent) : create_holding(dest, deadline, request);
  }
  if (opened == safe_file::FileStatus::look_again) {
    return again();
  }
  return request.update != nullptr ? read_for_failed_update(dest, request) : ended(WriteResult::failed);
}

// The write, its signals already caught.
WriteResult write_with_signals_caught(const std::string& path, const WriteRequest& request) {
  const safe_file::StickyFolderRules rules = safe_file::read_sticky_folder_rules();
  const auto deadline = std::chrono::steady_clock::now() + safe_file::lock_wait_limit;
  for (int round = 0; round < max_attempts; ++round) {
    safe_file::Destination dest;
    if (!safe_file::resolve_destination(path, rules, dest)) {
      // Nothing that the rules let this write reach: for an update, as if
      // the file were missing.
      return request.update != nullptr ? WriteResult::absent : WriteResult::failed;
    }
    if (safe_file::lock_folder_if_needed(dest, deadline) != safe_file::FileStatus::done) {
      return request.update != nullptr ? read_for_failed_update(dest, request).result : WriteResult::failed;
    }
    const Attempt attempt = attempt_write(dest, rules, deadline, request);
    if (!attempt.retry) {
      return attempt.result;
    }
  }
  return WriteResult::failed;
}

}  // namespace

WriteResult write_parameter_file(const std::string& path, const WriteRequest& request) {
  const system::CaughtWriteSignals caught;
  WriteResult result = WriteResult::failed;
  try {
    result = write_with_signals_caught(path, request);
  } catch (const std::bad_alloc&) {
    // Out of memory: whatever the write had made (a temporary file, a
    // created name) was removed by its owner on the way out, and every
    // descriptor and lock released; nothing was changed.
    result = WriteResult::failed;
  }
  return result;
}

}  // namespace vexlo::profile
