#ifndef VEXLO_TESTING_CONCURRENT_WRITERS_H
#define VEXLO_TESTING_CONCURRENT_WRITERS_H

// Many runs of the tool writing into one file at once, each its own keys:
// key "k<writer>_<round>" of section [S], value "vk<writer>_<round>".

#include <string>

namespace vexlo::testing {

// Writes a source that holds every key the writers copy.
void write_load_source(const std::string& path, int writers, int rounds);

// Runs `writers` processes at once, each copying its `rounds` keys into
// dest one after the other. Returns how many of the runs failed.
int write_concurrently(const std::string& source, const std::string& dest, int writers, int rounds);

// How many of the keys write_concurrently() wrote read back right from dest.
int keys_kept(const std::string& dest, int writers, int rounds);

}  // namespace vexlo::testing

#endif
