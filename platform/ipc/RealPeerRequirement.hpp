// The production peer check: the peer's user must be one of the allowed
// ones (when a set is given) and the code the peer process runs, read
// through /proc/PID/exe, must satisfy a code-signing requirement.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ipc/PeerRequirement.hpp"
#include "platform/security/CodeRequirement.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

class RealPeerRequirement final : public PeerRequirement {
public:
    // Throws CodeRequirementError when the text does not compile.
    RealPeerRequirement(std::shared_ptr<CodeSigning> signing, const std::string& requirementText,
                        std::optional<std::set<uid_t>> uids = std::nullopt);

    bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const override;
    std::string description() const override;

private:
    std::shared_ptr<CodeSigning> signing_;
    std::string text_;
    CodeRequirement requirement_;
    std::optional<std::set<uid_t>> uids_;
};

} // namespace pellmark
