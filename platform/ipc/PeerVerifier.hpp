// Establishes who is on the other end of a Unix-domain socket: uid, gid and
// pid from SO_PEERCRED, a pidfd for that very process (SO_PEERPIDFD where the
// kernel has it, pidfd_open otherwise), and its executable from
// /proc/PID/exe; then asks the requirement. A peer that exits while it is
// being checked is refused, since its pid may already name someone else.
// An unprivileged process cannot read a root peer's executable: such a peer
// passes on its uid alone (only root can run it, and root could pass any
// check anyway).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/ipc/PeerRequirement.hpp"

namespace pellmark {

struct PeerVerification {
    bool allowed = false;
    PeerIdentity identity;
    std::string refusal; // why not, for the log line
};

// `allowedUids`, when given, must contain the peer's uid (checked first).
// `requirement` may be null: only the identity is gathered.
PeerVerification verifyPeer(int socketFd, const PeerRequirement* requirement,
                            const std::optional<std::set<uid_t>>& allowedUids = std::nullopt);

} // namespace pellmark
