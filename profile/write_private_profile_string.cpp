#include <unistd.h>
#include <chrono>
#include <new>
#include <string>
#include <string_view>

#include "profile/destination_folder.h"
#include "profile/edit_in_place.h"
#include "profile/line_syntax.h"
#include "profile/locked_file.h"
#include "profile/private_profile.h"
#include "profile/profile_edit.h"
#include "profile/profile_scan.h"
#include "profile/replace_file.h"
#include "profile/sticky_folder_rules.h"
#include "profile/write_signals.h"

namespace {

using namespace vexlo::profile;

// Resolutions of the path before giving up: each new one means the name
// was swapped for a link, or the file created by someone else, meanwhile.
constexpr int max_attempts = 100;

// A line break inside a name or value would split its line in two.
bool fits_on_one_line(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// What one attempt at the write came to.
enum class Attempt { stored, failed, retry };

// The parameter to store.
struct Parameter {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// Stores the parameter in the file locked in `file`.
bool write_into_locked(const Destination& dest, const LockedFile& file, const Parameter& parameter) {
  ProfileScan scan;
  if (scan_profile(file.fd, parameter.section, parameter.key, scan) != ScanStatus::done) {
    return false;
  }
  // Nothing to do when the parameter already reads as the value: the file is
  // not rewritten at all.
  if (scan.entry_found && scan.entry_has_equals && scan.value == written_value_reading(parameter.value)) {
    return true;
  }
  ProfileEdit edit = plan_edit(scan, parameter.section, parameter.key, parameter.value);
  if (edit_adds_byte_order_mark(edit) ||
      !encode_edit(scan.encoding, parameter.section, parameter.key, parameter.value, edit)) {
    return false;
  }
  switch (replace_with_edit(dest, file, edit)) {
    case ReplaceStatus::replaced:
      return true;
    case ReplaceStatus::folder_denied:
      return edit_in_place(file.fd, edit);
    case ReplaceStatus::failed:
      break;
  }
  return false;
}

// What a creation means for the write; `created` is what comes next when
// the file was made.
Attempt after_creating(CreateStatus status, Attempt created) {
  switch (status) {
    case CreateStatus::created:
      return created;
    case CreateStatus::taken:
      return Attempt::retry;
    case CreateStatus::failed:
      break;
  }
  return Attempt::failed;
}

// Creates the missing file holding just the parameter, unless someone else
// creates it first. A folder that keeps its names gets an empty file, which
// the next attempt then edits in place.
Attempt create_holding(const Destination& dest, const Parameter& parameter) {
  if (dest.folder_keeps_names) {
    return after_creating(create_empty(dest), Attempt::retry);
  }
  ProfileScan empty;
  empty.section_found = parameter.section.empty();
  const ProfileEdit edit = plan_edit(empty, parameter.section, parameter.key, parameter.value);
  if (edit_adds_byte_order_mark(edit)) {
    return Attempt::failed;
  }
  return after_creating(create_with_edit(dest, edit), Attempt::stored);
}

// One attempt on the resolved destination: lock and edit the file, or
// create it when it is missing.
Attempt write_to(const Destination& dest, const StickyFolderRules& rules,
                 std::chrono::steady_clock::time_point deadline, const Parameter& parameter) {
  LockedFile file;
  Attempt attempt = Attempt::failed;
  try {
    switch (open_locked(dest, rules, deadline, file)) {
      case LockStatus::locked:
        attempt = write_into_locked(dest, file, parameter) ? Attempt::stored : Attempt::failed;
        break;
      case LockStatus::missing:
        attempt = create_holding(dest, parameter);
        break;
      case LockStatus::moved:
        attempt = Attempt::retry;
        break;
      case LockStatus::refused:
        break;
    }
  } catch (const std::bad_alloc&) {
    // Everything that allocates comes before a temporary file exists, so
    // running out of memory leaves nothing behind: the write just fails.
    attempt = Attempt::failed;
  }
  if (file.fd >= 0) {
    ::close(file.fd);  // releases the lock, after the new file is in place
  }
  return attempt;
}

// Writes under held signals, resolving the path again when a link or a new
// file appeared at its end meanwhile.
bool write_parameter_safely(const std::string& path, const Parameter& parameter) {
  const StickyFolderRules rules = read_sticky_folder_rules();
  const auto deadline = std::chrono::steady_clock::now() + lock_wait_limit;
  Attempt attempt = Attempt::retry;
  for (int round = 0; round < max_attempts && attempt == Attempt::retry && !write_interrupted(); ++round) {
    Destination dest;
    if (!resolve_destination(path, rules, dest)) {
      return false;
    }
    attempt = write_to(dest, rules, deadline, parameter);
    close_destination(dest);
  }
  return attempt == Attempt::stored;
}

}  // namespace

int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr || key == nullptr || value == nullptr || file == nullptr) {
    return 0;
  }
  const Parameter parameter{trim_blanks(section), trim_blanks(key), value};
  if (!fits_on_one_line(parameter.section) || !fits_on_one_line(parameter.key) || !fits_on_one_line(parameter.value)) {
    return 0;
  }
  const WriteSignals saved = hold_write_signals();
  bool stored = false;
  try {
    stored = write_parameter_safely(file, parameter);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  release_write_signals(saved);
  return stored ? 1 : 0;
}
