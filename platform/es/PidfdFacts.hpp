// What a pidfd tells about its process without reading /proc text. On
// kernels with pidfs (6.9 and later) a pidfd's inode number is unique for
// the life of the process and never handed out again before reboot, so it
// names one process instance; on older kernels every pidfd shares one inode
// and these facts are not used (see pidfdsNameInstances()).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pellmark {

// Whether pidfds live on pidfs here, checked once on a pidfd of this process.
bool pidfdsNameInstances();

// The pidfs inode number of the process behind `pidfd`.
std::optional<std::uint64_t> pidfdInstance(int pidfd);

// True while the process behind `pidfd` has not been reaped (a zombie still
// holds its pid): whatever /proc/PID showed up to now was that process.
bool pidfdStillHoldsItsPid(int pidfd);

// The parent's pid as the kernel knows it now (PIDFD_GET_INFO, 6.13 and
// later); nothing when the kernel cannot tell through the pidfd.
std::optional<pid_t> pidfdParent(int pidfd);

} // namespace pellmark
