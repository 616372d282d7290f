/*
 * Reads the process's own pid, then its start time from the process status, and returns both as
 * one ProcessInstance.
 */
#include "xpc/CurrentProcessIdentity.hpp"

#include <unistd.h>

#include "platform/system/ProcessStatus.hpp"

namespace pellmark {

ProcessInstance CurrentProcessIdentity::pidAndVersion() {
    const pid_t pid = ::getpid();
    const auto status = readProcessStatus(pid);
    // The cast keeps the low 32 bits; for example, a start time of 2^32 + 5 becomes 5.
    return ProcessInstance{static_cast<std::int32_t>(pid),
                           status ? static_cast<std::uint32_t>(status->startTime) : 0u};
}

} // namespace pellmark
