// Who may be the desktop application on the daemon's application service:
// a process running the installed application's code (signed with its
// identifier and the product's team), as root or as a member of the
// application's group, whose user has a home directory the daemon can find
// (every answer about rules and packs depends on it). Anyone else is
// refused before a single message is delivered.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/PeerRequirement.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

class ApplicationPeerRequirement final : public PeerRequirement {
public:
    using MembershipCheck = std::function<bool(uid_t, gid_t)>;
    using HomeDirectoryLookup = std::function<std::optional<std::string>(uid_t)>;

    // `code` checks the program; without `applicationGroup` only root
    // passes. The lookups default to the system's account databases.
    ApplicationPeerRequirement(std::shared_ptr<const PeerRequirement> code, std::optional<gid_t> applicationGroup,
                               MembershipCheck isMember = {}, HomeDirectoryLookup homeDirectory = {});

    // The installed application's code requirement, for `codeSigning`.
    static std::shared_ptr<const ApplicationPeerRequirement> forApplication(std::shared_ptr<CodeSigning> codeSigning,
                                                                            std::optional<gid_t> applicationGroup);

    bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const override;
    std::string description() const override;

private:
    const std::shared_ptr<const PeerRequirement> code_;
    const std::optional<gid_t> applicationGroup_;
    const MembershipCheck isMember_;
    const HomeDirectoryLookup homeDirectory_;
};

// The connecting user's home directory, normalised as every path the
// daemon compares; none when the user has no password entry.
std::optional<std::string> resolveHomeDirectory(uid_t uid);

} // namespace pellmark
