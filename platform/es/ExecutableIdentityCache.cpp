#include "platform/es/ExecutableIdentityCache.hpp"

#include <optional>

namespace pellmark {

ExecutableIdentityCache::ExecutableIdentityCache(std::shared_ptr<ExecutableIdentityProvider> provider,
                                                 std::size_t capacity)
    : provider_(std::move(provider)), identities_(capacity) {}

void ExecutableIdentityCache::fill(ESProcess& process) {
    const ESFile& executable = process.executable;
    if (!provider_ || !executable.path || (executable.stat.device == 0 && executable.stat.inode == 0)) {
        return;
    }
    const ESFileStat& key = executable.stat;
    std::optional<ExecutableIdentity> identity;
    {
        std::lock_guard lock(mutex_);
        if (const ExecutableIdentity* known = identities_.find(key)) {
            identity = *known;
        }
    }
    if (!identity) {
        identity = provider_->identityOf(process.auditToken.pid, *executable.path);
        std::lock_guard lock(mutex_);
        identities_.insertOrAssign(key, *identity);
    }
    process.signingId = identity->signingId;
    process.teamId = identity->teamId;
    process.cdhash = identity->cdhash;
    process.codesigningFlags = identity->codesigningFlags;
    process.isPlatformBinary = identity->isPlatformBinary;
}

} // namespace pellmark
