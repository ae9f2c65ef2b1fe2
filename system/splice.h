#ifndef VEXLO_SYSTEM_SPLICE_H
#define VEXLO_SYSTEM_SPLICE_H

// A change to a file's bytes: keep its first bytes, put new bytes in, then
// keep the file from some later point to its end. The profile format plans
// one; the file layer carries it out, knowing nothing of what it means.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo::system {

// The new bytes come in three pieces, the middle one borrowed: a value may
// be as long as 2 GiB, and is written from where its owner holds it rather
// than copied next to the few bytes around it.
struct Splice {
  std::uint64_t keep_until = 0;  // old bytes [0, keep_until) come first
  std::string insert;            // then these,
  std::string_view borrowed;     // these (held by the caller until the edit is done),
  std::string insert_after;      // and these
  std::uint64_t resume_at = 0;   // then old bytes [resume_at, end of file)
};

// How many new bytes the splice puts in.
inline std::uint64_t inserted_size(const Splice& edit) {
  return std::uint64_t{edit.insert.size()} + edit.borrowed.size() + edit.insert_after.size();
}

}  // namespace vexlo::system

#endif
