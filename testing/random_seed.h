#ifndef VEXLO_TESTING_RANDOM_SEED_H
#define VEXLO_TESTING_RANDOM_SEED_H

// The seed of a test that draws its cases at random: $VEXLO_SEED when set,
// to replay a failure (tests print the seed they used), else a new one.

#include <cstdlib>
#include <random>

namespace vexlo::testing {

inline unsigned chosen_seed() {
  const char* given = std::getenv("VEXLO_SEED");
  return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
}

}  // namespace vexlo::testing

#endif
