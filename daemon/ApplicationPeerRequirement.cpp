/*
 * Decides whether a connecting process may act as the desktop application by adding account checks
 * in front of a wrapped code requirement. The user must be root or a member of the application
 * group, and the user's home directory must resolve. Only then is the code requirement asked. Both
 * lookups can be injected, and each falls back to the system version when it is given empty.
 */
#include "daemon/ApplicationPeerRequirement.hpp"

#include "core/model/PellmarkConstants.hpp"
#include "core/policy/PathNormalizer.hpp"
#include "platform/system/UserAccounts.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {

ApplicationPeerRequirement::ApplicationPeerRequirement(std::shared_ptr<const PeerRequirement> code,
                                                       std::optional<gid_t> applicationGroup,
                                                       MembershipCheck isMember, HomeDirectoryLookup homeDirectory)
    : code_(std::move(code)), applicationGroup_(applicationGroup),
      isMember_(isMember ? std::move(isMember) : MembershipCheck(userBelongsToGroup)),
      homeDirectory_(homeDirectory ? std::move(homeDirectory) : HomeDirectoryLookup(resolveHomeDirectory)) {}

std::shared_ptr<const ApplicationPeerRequirement> ApplicationPeerRequirement::forApplication(
    std::shared_ptr<CodeSigning> codeSigning, std::optional<gid_t> applicationGroup) {
    return std::make_shared<ApplicationPeerRequirement>(
        XPCServiceIdentifiers::peerRequirement(XPCServiceIdentifiers::appBundleId, std::move(codeSigning)),
        applicationGroup);
}

bool ApplicationPeerRequirement::isSatisfiedBy(const PeerIdentity& peer, int pidfd) const {
    // The connection's acceptance has announced the peer already.
    const log::Logger& logger = PellmarkConstants::logger("DaemonDelegate");
    // Root passes whatever the group. Without a configured group, every other UID fails: UID 501
    // with no applicationGroup_ is refused here.
    const bool permitted = peer.uid == 0 || (applicationGroup_ && isMember_(peer.uid, *applicationGroup_));
    if (!permitted) {
        logger.error("Rejecting App XPC connection from UID {}: not a member of the application's group", peer.uid);
        return false;
    }
    // Only the presence of a home directory matters here; the path is discarded, and the delegate
    // resolves it again when it makes the handler.
    if (!homeDirectory_(peer.uid)) {
        logger.error("Rejecting App XPC connection because home directory resolution failed\nfor UID {}", peer.uid);
        return false;
    }
    // The code-signing check runs last, only for a user who has already passed both account
    // checks.
    return code_->isSatisfiedBy(peer, pidfd);
}

std::string ApplicationPeerRequirement::description() const {
    return code_->description() + ", run by root or a member of the application's group";
}

std::optional<std::string> resolveHomeDirectory(uid_t uid) {
    const auto home = homeDirectoryOfUser(uid);
    if (!home) return std::nullopt;
    return PathNormalizer::normalize(*home);
}

} // namespace pellmark
