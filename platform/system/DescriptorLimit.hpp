// The process's limit on open descriptors. A guard holds one descriptor for
// every open waiting on its answer, and more for the processes it knows; a
// service manager's usual soft limit of 1,024 is far below what its hard
// limit allows.
#pragma once

#include <cstdint>

namespace pellmark {

// Raises the soft limit to the hard one; the soft limit in force afterwards
// (unchanged when raising is refused).
std::uint64_t raiseDescriptorLimit();

} // namespace pellmark
