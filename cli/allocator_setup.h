#ifndef VEXLO_CLI_ALLOCATOR_SETUP_H
#define VEXLO_CLI_ALLOCATOR_SETUP_H

namespace vexlo::cli {

// Sets the process's allocator up for long lines and values, before the
// run: each platform's source says what it needs (on Windows, nothing).
void set_up_allocator();

}  // namespace vexlo::cli

#endif
