// What a pidfd tells about its process without reading /proc text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pellmark {

// True while the process behind `pidfd` has not been reaped (a zombie still
// holds its pid): whatever /proc/PID showed up to now was that process.
bool pidfdStillHoldsItsPid(int pidfd);

// The parent's pid as the kernel knows it now (PIDFD_GET_INFO, 6.13 and
// later); nothing when the kernel cannot tell through the pidfd.
std::optional<pid_t> pidfdParent(int pidfd);

} // namespace pellmark
