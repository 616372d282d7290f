/*
 * Keeps two statuses under one mutex: the last known one, set on every send and reply, and the
 * pending one, set by a failed reply and cleared only by a successful reply for the same status.
 */
#include "extension/RuntimeStatusState.hpp"

namespace pellmark {

void RuntimeStatusState::reset() {
    std::lock_guard lock(lock_);
    lastKnownStatus_.reset();
    pendingStatus_.reset();
}

void RuntimeStatusState::recordSending(ExtensionRuntimeStatus status) {
    std::lock_guard lock(lock_);
    lastKnownStatus_ = status;
}

void RuntimeStatusState::recordReply(bool success, ExtensionRuntimeStatus status) {
    std::lock_guard lock(lock_);
    lastKnownStatus_ = status;
    if (!success) {
        // A later failure replaces an earlier pending status.
        pendingStatus_ = status;
    } else if (pendingStatus_ == status) {
        // A different pending status was not delivered by this reply.
        pendingStatus_.reset();
    }
}

std::optional<ExtensionRuntimeStatus> RuntimeStatusState::statusToResend() const {
    std::lock_guard lock(lock_);
    // Send A fails, so pending is A; send B succeeds, so last is B but pending stays A; a resend
    // then sends A.
    return pendingStatus_ ? pendingStatus_ : lastKnownStatus_;
}

std::optional<ExtensionRuntimeStatus> RuntimeStatusState::lastKnownStatus() const {
    std::lock_guard lock(lock_);
    return lastKnownStatus_;
}

std::optional<ExtensionRuntimeStatus> RuntimeStatusState::pendingStatus() const {
    std::lock_guard lock(lock_);
    return pendingStatus_;
}

} // namespace pellmark
