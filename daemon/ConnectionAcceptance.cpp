/*
 * Shared connection set-up: applyPeerRequirement wraps the listener's requirement in a logging
 * decorator, and resumeAcceptedConnection starts the connection. The decorated check runs only on
 * resume, so the requirement must be applied first.
 */
#include "daemon/ConnectionAcceptance.hpp"

#include <string>

namespace pellmark {

namespace {

// Announces each peer as it is checked, then defers to the real requirement.
class AnnouncedPeerRequirement final : public PeerRequirement {
public:
    AnnouncedPeerRequirement(std::shared_ptr<const PeerRequirement> inner, std::string_view label,
                             const log::Logger& logger)
        : inner_(std::move(inner)), label_(label), logger_(logger) {}

    bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const override {
        // Logged before the inner check, so refused peers appear in the log too.
        logger_.info("{} XPC connection from UID: {}", label_, peer.uid);
        return inner_->isSatisfiedBy(peer, pidfd);
    }
    std::string description() const override { return inner_->description(); }

private:
    const std::shared_ptr<const PeerRequirement> inner_;
    const std::string label_;
    // Held by reference: the logger must outlive every connection that carries this requirement.
    const log::Logger& logger_;
};

} // namespace

void applyPeerRequirement(IpcConnection& connection, std::shared_ptr<const PeerRequirement> requirement,
                          std::string_view label, const log::Logger& logger) {
    connection.setPeerRequirement(std::make_shared<AnnouncedPeerRequirement>(std::move(requirement), label, logger));
    logger.debug("Set code signing requirement for {} connection", label);
}

void resumeAcceptedConnection(IpcConnection& connection, std::string_view label, const log::Logger& logger) {
    // The peer check runs here, through the decorated requirement set earlier.
    connection.resume();
    logger.debug("{} XPC connection accepted and resumed", label);
}

} // namespace pellmark
