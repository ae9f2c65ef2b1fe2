#ifndef VEXLO_TESTING_PROFILE_ORACLE_H
#define VEXLO_TESTING_PROFILE_ORACLE_H

// A second, independent statement of the profile file's rules, written from
// the README's "The file rules" and nothing else, for tests and the fuzz
// target to judge the reader and the writer by. Plain and slow on purpose:
// whole files in memory, one rule after another.

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::testing {

// What a read of `key` in `section` finds in a file holding `bytes`: the
// value, or nothing when the section or key is missing, the key's line has
// no '=', or the file is no text (UTF-16 of an odd size). Names are asked
// for as the user gives them (this trims their spaces).
std::optional<std::string> oracle_read(std::string_view bytes, std::string_view section, std::string_view key);

// Whether a write of `value` as `key` of `section` (as the user gives them)
// is one that no rule refuses, in an 8-bit file.
bool oracle_storable(std::string_view section, std::string_view key, std::string_view value);

}  // namespace vexlo::testing

#endif
