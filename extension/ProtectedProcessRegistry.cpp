/*
 * Holds up to two process instances, the extension's own and the daemon's, each set independently
 * and replaced when set again, under one mutex. Readers take a snapshot vector and test a
 * suspension target against it with isProtectedTarget, which needs no lock.
 */
#include "extension/ProtectedProcessRegistry.hpp"

#include <algorithm>

namespace pellmark {

void ProtectedProcessRegistry::setOwnIdentity(ProtectedProcessIdentity identity) {
    std::lock_guard lock(lock_);
    state_.ownIdentity = identity;
}

void ProtectedProcessRegistry::setDaemonIdentity(ProtectedProcessIdentity identity) {
    std::lock_guard lock(lock_);
    state_.daemonIdentity = identity;
}

std::vector<ProtectedProcessIdentity> ProtectedProcessRegistry::protectedIdentities() const {
    std::lock_guard lock(lock_);
    std::vector<ProtectedProcessIdentity> identities;
    if (state_.ownIdentity) identities.push_back(*state_.ownIdentity);
    if (state_.daemonIdentity) identities.push_back(*state_.daemonIdentity);
    return identities;
}

bool isProtectedTarget(const std::vector<ProtectedProcessIdentity>& identities, ProtectedProcessIdentity target) {
    // Matches on ProcessInstance equality; an empty list refuses nothing.
    return std::find(identities.begin(), identities.end(), target) != identities.end();
}

} // namespace pellmark
