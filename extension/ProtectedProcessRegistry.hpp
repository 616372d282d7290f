// The process instances whose suspension the extension refuses, whatever
// the rules say: its own and the daemon's. A suspended guard would leave
// every guarded open waiting, so this check comes before anything else.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "xpc/CurrentProcessIdentity.hpp"

namespace pellmark {

// A process instance: pid and the low 32 bits of its start time, which
// tells it apart from a later process reusing the pid.
using ProtectedProcessIdentity = ProcessInstance;

class ProtectedProcessRegistry {
public:
    void setOwnIdentity(ProtectedProcessIdentity identity);
    void setDaemonIdentity(ProtectedProcessIdentity identity);

    // The identities known now, own first, then the daemon's.
    std::vector<ProtectedProcessIdentity> protectedIdentities() const;

private:
    struct State {
        std::optional<ProtectedProcessIdentity> ownIdentity;
        std::optional<ProtectedProcessIdentity> daemonIdentity;
    };

    mutable std::mutex lock_;
    State state_; // guarded by lock_
};

// Whether a suspension of `target` must be refused.
bool isProtectedTarget(const std::vector<ProtectedProcessIdentity>& identities, ProtectedProcessIdentity target);

} // namespace pellmark
