/*
 * Builds audit tokens from a pid's /proc status and its start time, and file identities from stat
 * results.
 */
#include "platform/es/ProcessFacts.hpp"

namespace pellmark {

std::optional<ESAuditToken> esAuditTokenOf(pid_t pid) {
    const auto status = readProcessStatus(pid);
    if (!status) {
        return std::nullopt;
    }
    return ESAuditToken{pid, status->startTime};
}

ESFileStat esFileStatOf(const struct stat& status) {
    return FileIdentity::of(status);
}

} // namespace pellmark
