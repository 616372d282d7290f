// The extension's answer to the kernel. Every message the client delivers
// enters handleAuthMessage, on the client's delivery thread, and is decided
// there and then from the local rule engine: nothing here waits on the
// daemon. While a message is being decided it is retained and sits in the
// pending store, so a shutdown or teardown on another thread can answer it.
// One activity event per decided access goes to the batcher after the
// answer.
//
// When the extension cannot decide from a synced rule set it fails open:
// allow, and the kernel may not reuse the answer.
//
// Suspensions are a separate path: the extension's own process and the
// daemon's may not be suspended, whatever the rules say.
#pragma once

#include <string>

#include "core/model/ESEventType.hpp"
#include "core/model/FileOperation.hpp"
#include "extension/ExtensionState.hpp"
#include "extension/LocalEvaluationResult.hpp"
#include "platform/es/ESMessage.hpp"

namespace pellmark {

class AuthorisationHandler {
public:
    explicit AuthorisationHandler(ExtensionState& state) : state_(state) {}

    // The client's event handler.
    void handleAuthMessage(const ESMessage& message);

    void handleAuthOpen(const ESMessage& message);
    void handleAuthUnlink(const ESMessage& message);
    void handleAuthRename(const ESMessage& message);
    void handleSuspendResume(const ESMessage& message);

    LocalEvaluationResult evaluateLocally(const ESMessage& message, const std::string& processPath,
                                          const std::string& targetPath, FileOperation operation);
    // The identity the installed rules match, reading only what they need.
    ProcessIdentity makeProcessIdentity(const ESMessage& message, const std::string& processPath);

private:
    // Open and unlink differ only in these.
    struct SingleTarget {
        const ESFile& file;
        FileOperation operation;
        ESEventType activityType;
    };

    void handleSingleTarget(const ESMessage& message, const SingleTarget& target);
    // Allows a process that is itself a kernel client, reusably, without
    // deciding or recording anything. True when it did.
    bool allowEndpointSecurityClient(const ESMessage& message);
    // Retains the message and takes it into the current pending store; when
    // it cannot, answers it fail-open and returns null.
    std::shared_ptr<PendingAuthStore> takePending(const ESMessage& message);
    // Allows, not cached, logging the reason when there is one; releases
    // the message the caller retained.
    void respondFailOpen(const ESMessage& message, const char* reason);
    // Through the current client, when it is live.
    void answer(const ESMessage& message, std::uint32_t flags, bool cache);
    void record(ESEventType type, const std::string& processPath, const std::string& targetPath,
                const LocalEvaluationResult& result, const ProcessInfo& info);
    std::string processPathOf(const ESProcess& process);

    ExtensionState& state_;
};

} // namespace pellmark
