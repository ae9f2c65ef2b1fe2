/*
 * Tunes the allocator first, then gives run_transfer all of argv, program name included, as a
 * span.
 */
#include <cstddef>
#include <span>

#include "cli/allocator_setup.h"
#include "cli/run_transfer.h"

int main(int argc, char** argv) {
  vexlo::cli::set_up_allocator();
  return vexlo::cli::run_transfer(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
