// The extension's answer to the kernel. Every message the client delivers
// enters handleAuthMessage, on the client's delivery thread, and is decided
// there and then from the local rule engine: nothing here waits on the
// daemon. Each event is decided from one rule snapshot pinned for it: which
// facts of the process are read, the quick answer and the full evaluation
// (both sides of a rename too) all come from that snapshot.
//
// While a message is being decided the pending store holds it (with a
// retain), so a shutdown or teardown on another thread can answer it. Who
// takes it out of the store answers it: the handler when it still finds it
// there, otherwise the shutdown, and the handler then neither answers nor
// records. One activity event per decided access goes to the batcher after
// the answer; log lines too come after the answer.
//
// When the extension cannot decide from a synced rule set it fails open:
// allow, and the kernel may not reuse the answer.
//
// An open that the pinned snapshot allows for every process (no rule can
// deny, defer or alert on the file, every default handling allows, no
// pause) is answered so that the kernel stops asking about the file; every
// change of the policy clears the kernel's cache, and with it those files.
//
// Suspensions are a separate path: the extension's own process and the
// daemon's may not be suspended, whatever the rules say.
//
// Early answers: the client offers each event to answerEarly on the thread
// that reads the kernel, before the hop to its delivery thread. An open is
// taken there when deciding it waits on nothing: the identity facts came
// from the client's cache, no signer class needs refining (a signature
// check reads the executable) and no fail-open line is due. It is then
// handled exactly as handleAuthMessage would (same snapshot rules, answer,
// activity), answered through the client that offered it.
#pragma once

#include <optional>
#include <string>

#include "core/model/ESEventType.hpp"
#include "core/model/FileOperation.hpp"
#include "extension/ExtensionState.hpp"
#include "extension/LocalEvaluationResult.hpp"
#include "platform/es/ESMessage.hpp"
#include "xpc/rules/RuleSnapshot.hpp"

namespace pellmark {

class AuthorisationHandler {
public:
    explicit AuthorisationHandler(ExtensionState& state) : state_(state) {}

    // The client's event handler.
    void handleAuthMessage(const ESMessage& message);
    // The client's early answer (see above): true when it took the event,
    // false having done nothing with it.
    bool answerEarly(const ESMessage& message, const RealESClient& client);

    void handleAuthOpen(const ESMessage& message);
    void handleAuthUnlink(const ESMessage& message);
    void handleAuthRename(const ESMessage& message);
    void handleSuspendResume(const ESMessage& message);

    // From the one snapshot given; none when there is no rule engine.
    LocalEvaluationResult evaluateLocally(const std::optional<RuleSnapshot>& rules, const ESMessage& message,
                                          const std::string& processPath, const std::string& targetPath,
                                          FileOperation operation);
    // The identity the snapshot's rules match, reading only what they need
    // (nothing without a rule engine).
    ProcessIdentity makeProcessIdentity(const std::optional<RuleSnapshot>& rules, const ESMessage& message,
                                        const std::string& processPath);
    // The snapshot to decide one event from; none without a rule engine.
    std::optional<RuleSnapshot> pinRules() const;

private:
    // Open and unlink differ only in these.
    struct SingleTarget {
        const ESFile& file;
        FileOperation operation;
        ESEventType activityType;
    };

    void handleSingleTarget(const ESMessage& message, const SingleTarget& target);
    // From the snapshot `pinned` when given (else one pinned once the
    // message is taken), answering through `through` when given (else the
    // current client).
    void decideSingleTarget(const ESMessage& message, const SingleTarget& target,
                            std::optional<RuleSnapshot> pinned, const RealESClient* through);
    // Whether deciding for this process under `rules` may check a signature.
    bool mayRefineSigner(const RuleSnapshot& rules, const ESProcess& process) const;
    // Allows a process that is itself a kernel client, reusably, without
    // deciding or recording anything. True when it did.
    bool allowEndpointSecurityClient(const ESMessage& message);
    // Takes the message into the current pending store (which retains it);
    // when it cannot, answers it fail-open and returns null.
    std::shared_ptr<PendingAuthStore> takePending(const ESMessage& message, const RealESClient* through = nullptr);
    // Allows, not cached, then logs the reason, at most once a minute per
    // reason: during a shutdown every event comes here.
    void respondFailOpen(const ESMessage& message, const char* reason, const RealESClient* through = nullptr);
    // Through `through`, else the current client, when it is live.
    void answer(const ESMessage& message, std::uint32_t flags, bool cache, const RealESClient* through = nullptr);
    // An open whose file every process may open under `rules`: the kernel
    // need not ask about the file again until the policy changes.
    static bool mayIgnoreFile(const std::optional<RuleSnapshot>& rules, const SingleTarget& target,
                              const std::string& targetPath, const LocalEvaluationResult& result);
    void record(ESEventType type, const std::string& processPath, const std::string& targetPath,
                const LocalEvaluationResult& result, const ProcessInfo& info);
    std::string processPathOf(const ESProcess& process);

    ExtensionState& state_;
};

} // namespace pellmark
