// What the extension last told the daemon about its kernel client, and what
// it could not tell it: a status whose delivery failed is sent again after
// the next successful registration.
#pragma once

#include <mutex>
#include <optional>

#include "core/model/ExtensionRuntimeStatus.hpp"

namespace pellmark {

class RuntimeStatusState {
public:
    void reset();
    // A status is about to be sent.
    void recordSending(ExtensionRuntimeStatus status);
    // The daemon's reply to sending `status`.
    void recordReply(bool success, ExtensionRuntimeStatus status);
    // The pending status, else the last known one; nothing when neither.
    std::optional<ExtensionRuntimeStatus> statusToResend() const;

    std::optional<ExtensionRuntimeStatus> lastKnownStatus() const;
    std::optional<ExtensionRuntimeStatus> pendingStatus() const;

private:
    mutable std::mutex lock_;
    std::optional<ExtensionRuntimeStatus> lastKnownStatus_; // guarded by lock_
    std::optional<ExtensionRuntimeStatus> pendingStatus_;   // guarded by lock_
};

} // namespace pellmark
