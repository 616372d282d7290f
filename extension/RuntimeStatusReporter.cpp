/*
 * Sends each status to the daemon through the connection and records the send and the reply in
 * RuntimeStatusState, which decides what is kept for resending. Replies arrive through a callback.
 */
#include "extension/RuntimeStatusReporter.hpp"

#include "extension/ExtensionLog.hpp"

namespace pellmark {

std::shared_ptr<RuntimeStatusReporter> RuntimeStatusReporter::create(
    std::shared_ptr<ExtensionDaemonConnection> connection) {
    return std::shared_ptr<RuntimeStatusReporter>(new RuntimeStatusReporter(std::move(connection)));
}

void RuntimeStatusReporter::reportRuntimeStatus(ExtensionRuntimeStatus status) {
    state_.recordSending(status);
    if (!connection_) {
        // Without a connection the reply is handled at once as a failure, so the status becomes
        // pending.
        handleRuntimeStatusReply(false, status);
        return;
    }
    // Weak so a reply arriving after the reporter is released is dropped.
    std::weak_ptr<RuntimeStatusReporter> weak = weak_from_this();
    connection_->reportEndpointSecurityStatus(status, [weak, status](bool success) {
        if (auto self = weak.lock()) self->handleRuntimeStatusReply(success, status);
    });
}

void RuntimeStatusReporter::handleRuntimeStatusReply(bool success, ExtensionRuntimeStatus status) {
    state_.recordReply(success, status);
    if (!success) extensionLog().error("Failed to report extension runtime status: {}", rawValue(status));
}

// Goes through the normal send path, so a failing resend stays pending.
void RuntimeStatusReporter::resendRuntimeStatus() {
    if (const auto status = state_.statusToResend()) reportRuntimeStatus(*status);
}

} // namespace pellmark
