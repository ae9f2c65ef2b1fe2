#include "cli/allocator_setup.h"

namespace vexlo::cli {

// The Windows heap needs no setting up: values there are read through the
// system's profile functions, in areas of the tool's own.
void set_up_allocator() {}

}  // namespace vexlo::cli
