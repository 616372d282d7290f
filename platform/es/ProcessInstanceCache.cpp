#include "platform/es/ProcessInstanceCache.hpp"

#include "platform/es/PidfdFacts.hpp"
#include "platform/system/ProcessStatus.hpp"

namespace pellmark {

std::optional<ProcessInstanceCache::Instance> ProcessInstanceCache::lookUp(pid_t pid, int pidfd) {
    const auto instance = pidfdInstance(pidfd);
    if (!instance) {
        return std::nullopt;
    }
    if (const std::uint64_t* startTime = startTimes_.find(*instance)) {
        return Instance{{pid, *startTime}, std::nullopt};
    }
    const auto status = readProcessStatus(pid);
    // Read by pid: only while the pidfd's process still holds that pid was
    // it this process that /proc showed, and not a later one reusing it.
    if (!status || !pidfdStillHoldsItsPid(pidfd)) {
        return std::nullopt;
    }
    startTimes_.insertOrAssign(*instance, status->startTime);
    return Instance{{pid, status->startTime}, status->ppid};
}

} // namespace pellmark
