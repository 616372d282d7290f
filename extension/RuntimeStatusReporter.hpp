// Tells the daemon the state of the kernel client. Every status goes out at
// once; one the daemon did not take (no connection, no reply, refused) is
// kept and sent again after the next successful registration.
#pragma once

#include <memory>

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "extension/RuntimeStatusState.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"

namespace pellmark {

class RuntimeStatusReporter : public std::enable_shared_from_this<RuntimeStatusReporter> {
public:
    // `connection` null: every report fails and is kept.
    static std::shared_ptr<RuntimeStatusReporter> create(std::shared_ptr<ExtensionDaemonConnection> connection);
    RuntimeStatusReporter(const RuntimeStatusReporter&) = delete;
    RuntimeStatusReporter& operator=(const RuntimeStatusReporter&) = delete;

    void reportRuntimeStatus(ExtensionRuntimeStatus status);
    void handleRuntimeStatusReply(bool success, ExtensionRuntimeStatus status);
    // The kept status, else the last one sent; nothing when neither.
    void resendRuntimeStatus();
    // Forgets every status; for start-up only.
    void reset() { state_.reset(); }

    const RuntimeStatusState& runtimeStatusState() const { return state_; }

private:
    explicit RuntimeStatusReporter(std::shared_ptr<ExtensionDaemonConnection> connection)
        : connection_(std::move(connection)) {}

    const std::shared_ptr<ExtensionDaemonConnection> connection_;
    RuntimeStatusState state_;
};

} // namespace pellmark
