// Who may be on the other end of a connection. The connection gathers the
// peer's identity from the kernel (never from anything the peer says) and
// asks the requirement before a single message of the peer is delivered.
#pragma once

#include <string>
#include <sys/types.h>

namespace pellmark {

struct PeerIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    // /proc/PID/exe as the kernel names it (raw bytes; " (deleted)" when the
    // file was replaced after the process started).
    std::string executablePath;
};

class PeerRequirement {
public:
    virtual ~PeerRequirement() = default;

    // `pidfd` refers to the peer process for the duration of the call, so the
    // check can reach the process itself (/proc/PID/exe) without a pid race.
    virtual bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const = 0;
    // For log lines: what was required.
    virtual std::string description() const = 0;
};

} // namespace pellmark
