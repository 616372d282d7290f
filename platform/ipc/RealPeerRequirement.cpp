#include "platform/ipc/RealPeerRequirement.hpp"

#include "platform/log/Logger.hpp"

namespace pellmark {

RealPeerRequirement::RealPeerRequirement(std::shared_ptr<CodeSigning> signing, const std::string& requirementText,
                                         std::optional<std::set<uid_t>> uids)
    : signing_(std::move(signing)),
      text_(requirementText),
      requirement_(CodeRequirement::compile(requirementText)),
      uids_(std::move(uids)) {}

bool RealPeerRequirement::isSatisfiedBy(const PeerIdentity& peer, int) const {
    if (uids_ && !uids_->contains(peer.uid)) return false;
    // The caller holds a pidfd for the peer and checks afterwards that the
    // process still lives, so the pid below is still this peer.
    const StaticCodeResult code = signing_->codeForProcess(peer.pid);
    if (!code) {
        log::logger("ipc").error("Cannot read the code of peer pid {}: {}", peer.pid, code.errorDescription());
        return false;
    }
    return requirement_.isSatisfiedBy(code.code());
}

std::string RealPeerRequirement::description() const {
    std::string text = "the requirement ";
    text.append(text_);
    if (uids_) {
        text += " as uid";
        for (const uid_t uid : *uids_) {
            text.push_back(' ');
            text.append(std::to_string(uid));
        }
    }
    return text;
}

} // namespace pellmark
