#ifndef VEXLO_TRANSFER_PROFILE_ACCESS_H
#define VEXLO_TRANSFER_PROFILE_ACCESS_H

// Reading and writing one parameter of a profile file, only through the
// profile functions GetPrivateProfileStringA and WritePrivateProfileStringA.
//
// The read function has no sign of absence, so every read passes
// NOT_FOUND_MARKER as its default and a result equal to it means "absent".
// A stored value that is exactly the marker therefore also reads as absent.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system/owned_text.h"

namespace vexlo::transfer {

inline constexpr char NOT_FOUND_MARKER[] = "zAxBlaxFlappBlopp7659";

// The size of the first read area through Windows' profile function;
// longer values are read again into larger areas until they fit, so no
// value is ever cut short.
inline constexpr std::size_t VALUE_CAPACITY = 512;

// The longest value read: what the largest area the profile function's
// 32-bit size can describe (2 GiB) holds, its terminator after it. A longer
// value reads as absent on every build.
inline constexpr std::size_t LONGEST_VALUE = (std::size_t{1} << 31U) - 2;

// Where one parameter lives; texts exactly as the user gave them.
struct ParameterAddress {
  std::string file;
  std::string section;
  std::string param;
};

// A value read from a profile file, in the area it was read into: its
// bytes, then a terminator. Kept there rather than copied into a string,
// since a value may be long.
using ParameterValue = system::OwnedText;

// The parameter's value, or nothing when the file, the section or the
// parameter is missing, the file cannot be read, or the value is the marker
// (or longer than LONGEST_VALUE). On Windows, GetPrivateProfileStringA,
// given the marker as its default, is called with areas that double until
// the value fits; with our own profile functions the value is handed over
// in the area its line was read into (profile/profile_read.h), so a long
// value is brought into memory once.
std::optional<ParameterValue> read_parameter(const ParameterAddress& address);

// True when the file's lines can hold this section, parameter name and value
// so that a read finds exactly them again (names trimmed of spaces, as the
// profile functions trim them): the file's own syntax decides (see
// format/line_syntax.h), the same for every build.
bool is_storable(const ParameterAddress& address, std::string_view value);

// Stores the value as the parameter; false when the value cannot be stored
// faithfully (see is_storable) or the profile function reports failure.
bool write_parameter(const ParameterAddress& address, const std::string& value);
bool write_parameter(const ParameterAddress& address, const ParameterValue& value);

// Makes the value to write from the parameter's value found: points
// `to_write` at it, in bytes the caller keeps until update_parameter()
// returns (never into `found`), or returns false to write nothing. It may
// be asked again when another writer changed the file meanwhile.
using Combine = std::function<bool(std::string_view found, std::string_view& to_write)>;

enum class UpdateStatus {
  written,    // what combine made is stored
  not_found,  // no value to start from (as read_parameter would say)
  declined,   // combine chose to write nothing
  failed,     // nothing was written
};

// Reads the parameter and writes what `combine` makes of it. With our own
// profile functions the file stays locked from the read to the write, so no
// other writer's change in between is lost; Windows' functions are called
// one after the other. When the file cannot be written, combine is still
// asked, so the caller knows what was not written.
UpdateStatus update_parameter(const ParameterAddress& address, const Combine& combine);

}  // namespace vexlo::transfer

#endif
