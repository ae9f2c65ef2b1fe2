#ifndef VEXLO_SYSTEM_SPLICE_H
#define VEXLO_SYSTEM_SPLICE_H

// A change to a file's bytes: keep its first bytes, put new bytes in, then
// keep the file from some later point to its end. The profile format plans
// one; the file layer carries it out, knowing nothing of what it means.

#include <cstdint>
#include <string>

namespace vexlo::system {

struct Splice {
  std::uint64_t keep_until = 0;  // old bytes [0, keep_until) come first
  std::string insert;            // then these
  std::uint64_t resume_at = 0;   // then old bytes [resume_at, end of file)
};

}  // namespace vexlo::system

#endif
