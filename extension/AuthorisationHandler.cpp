/*
 * Decides the extension's authorisation events. Opens, unlinks and renames are evaluated against a
 * pinned rule snapshot, and process suspensions against the protected process registry. Every AUTH
 * message is routed either to a handler or to a fail-open answer. For file events the message is
 * registered in the pending store before evaluation and removed before the answer, so a shutdown
 * that removed it first keeps the right to answer it. When a batcher exists, each decided access
 * is then queued as an activity event. answerEarly lets a caller decide plain opens at once
 * through the client it passes in.
 */
#include "extension/AuthorisationHandler.hpp"

#include "core/policy/PathNormalizer.hpp"
#include "extension/ExtensionLog.hpp"
#include "extension/MessageFacts.hpp"

namespace pellmark {
namespace {

// The process instance a suspension names, in the form protected identities
// are kept in.
ProtectedProcessIdentity instanceOf(const ESProcess& process) {
    // pid and pidVersion together name one process instance, so a reused pid with a new version is
    // a different identity.
    return {static_cast<std::int32_t>(process.auditToken.pid), static_cast<std::uint32_t>(process.auditToken.pidVersion)};
}

} // namespace

// Dispatch also checks that the payload its type promises is present, because the handlers
// dereference it without checking.
void AuthorisationHandler::handleAuthMessage(const ESMessage& message) {
    if (message.actionType == ESActionType::auth) {
        switch (message.eventType) {
        case ESKernelEventType::authOpen:
            if (message.open()) return handleAuthOpen(message);
            break;
        case ESKernelEventType::authUnlink:
            if (message.unlink()) return handleAuthUnlink(message);
            break;
        case ESKernelEventType::authRename:
            if (message.rename()) return handleAuthRename(message);
            break;
        case ESKernelEventType::authProcSuspendResume:
            if (message.procSuspendResume()) return handleSuspendResume(message);
            break;
        default:
            break;
        }
        // An event this extension has no handler for (or one without the
        // payload its type promises) still waits for an answer.
        respondFailOpen(message, "unknown AUTH event type");
    }
    // Notifications need no answer.
}

void AuthorisationHandler::handleAuthOpen(const ESMessage& message) {
    handleSingleTarget(message, {message.open()->file, FileOperation::read, ESEventType::authOpen});
}

void AuthorisationHandler::handleAuthUnlink(const ESMessage& message) {
    handleSingleTarget(message, {message.unlink()->target, FileOperation::write, ESEventType::authUnlink});
}

// Returns true only when it has decided and answered the message itself through client; false
// hands the message back to the normal path. Only opens by processes that are not ES clients
// qualify, and only when rules are pinned and no refined signer lookup would be needed.
bool AuthorisationHandler::answerEarly(const ESMessage& message, const RealESClient& client) {
    if (message.actionType != ESActionType::auth || message.eventType != ESKernelEventType::authOpen ||
        !message.open() || message.process.isEsClient) {
        return false;
    }
    // A fail-open writes a line: the delivery thread's to write.
    if (state_.daemonConnection && state_.daemonConnection->shouldFailOpenDueToProtocolMismatch()) return false;
    // A missing store, or one shutting down, would need a fail-open answer, which logs, so such
    // messages go back to the normal path.
    if (const auto store = state_.pendingAuthStore.load(); !store || store->isShuttingDown()) return false;
    auto rules = pinRules();
    // The pinned snapshot is handed on, so the decision uses the same rules this check saw.
    if (!rules || mayRefineSigner(*rules, message.process)) return false;
    decideSingleTarget(message, {message.open()->file, FileOperation::read, ESEventType::authOpen}, std::move(rules),
                       &client);
    return true;
}

// True exactly when makeProcessIdentity would call refineSignerType for this process under these
// rules.
bool AuthorisationHandler::mayRefineSigner(const RuleSnapshot& rules, const ESProcess& process) const {
    return state_.refinedSignerTypeCache && rules.hasSigningCategoryRules() && rules.needsRefinedSignerType() &&
           coarseSignerType(process) == SignerType::developerID;
}

// Processes that are ES clients are allowed with a cached answer before any evaluation. Everything
// else is decided on the default client, with rules pinned inside decideSingleTarget.
void AuthorisationHandler::handleSingleTarget(const ESMessage& message, const SingleTarget& target) {
    if (allowEndpointSecurityClient(message)) return;
    decideSingleTarget(message, target, std::nullopt, nullptr);
}

void AuthorisationHandler::decideSingleTarget(const ESMessage& message, const SingleTarget& target,
                                              std::optional<RuleSnapshot> pinned, const RealESClient* through) {
    const std::string processPath = processPathOf(message.process);
    const std::string targetPath = PathNormalizer::normalize(rawPathOf(target.file));

    // When takePending returns null it has already given a fail-open answer.
    const auto store = takePending(message, through);
    if (!store) return;
    const auto rules = pinned ? std::move(pinned) : pinRules();
    const LocalEvaluationResult result = evaluateLocally(rules, message, processPath, targetPath, target.operation);
    const ProcessInfo info = makeProcessInfo(message.process);
    const bool ignoreFile = mayIgnoreFile(rules, target, targetPath, result);
    // A shutdown that took the message has answered it.
    if (!store->remove(message)) return;

    // When the target is allowed for every process, an ignore-file answer goes out instead of a
    // flags answer. If no client is available, nothing is sent.
    if (ignoreFile) {
        if (through) {
            through->respondIgnoringFile(message);
        } else if (const auto client = state_.esClient.load()) {
            client->respondIgnoringFile(message);
        }
    } else {
        answer(message, result.flags, result.shouldCache, through);
    }
    // Reached only for messages this call answered, and it records the local result even when the
    // answer was ignore-file.
    record(target.activityType, processPath, targetPath, result, info);
}

// A rename gets one answer for two checks, a read of the source and a write of the destination,
// merged by combineRenameAnswer. Both results are recorded under authRename, one per path. The
// answer goes through the default client.
void AuthorisationHandler::handleAuthRename(const ESMessage& message) {
    if (allowEndpointSecurityClient(message)) return;
    const ESEventRename& rename = *message.rename();
    const std::string processPath = processPathOf(message.process);
    const std::string sourcePath = PathNormalizer::normalize(rawPathOf(rename.source));
    const std::string destinationPath = PathNormalizer::normalize(renameDestinationPath(rename));

    const auto store = takePending(message);
    if (!store) return;
    const auto rules = pinRules();
    const LocalEvaluationResult read = evaluateLocally(rules, message, processPath, sourcePath, FileOperation::read);
    const LocalEvaluationResult write =
        evaluateLocally(rules, message, processPath, destinationPath, FileOperation::write);
    const RenameAnswer combined = combineRenameAnswer(read, write);
    const ProcessInfo info = makeProcessInfo(message.process);
    if (!store->remove(message)) return;

    answer(message, combined.flags, combined.shouldCache);
    record(ESEventType::authRename, processPath, sourcePath, read, info);
    record(ESEventType::authRename, processPath, destinationPath, write, info);
}

// Answered directly, without the pending store or a rule snapshot. Only a suspend of a present
// target found among the protected identities is denied; resumes and events without a target are
// allowed. A missing target keeps pid -1 and the unknown path text.
void AuthorisationHandler::handleSuspendResume(const ESMessage& message) {
    const ESEventProcSuspendResume& event = *message.procSuspendResume();
    const std::string processPath = processPathOf(message.process);
    ProtectedProcessIdentity target{-1, 0};
    std::string targetPath = unknownPathText;
    if (event.target) {
        target = instanceOf(*event.target);
        targetPath = processPathOf(*event.target);
    }
    const bool deny = event.type == ESProcSuspendResumeType::suspend && event.target &&
                      isProtectedTarget(state_.protectedProcessRegistry.protectedIdentities(), target);

    // Never cached: the same suspender may later target another process
    // instance under the same answer key.
    retainMessage(message);
    answer(message, deny ? 0u : esAllowAllFlags, false);
    releaseMessage(message);
    // Allowed suspend and resume events are neither logged nor recorded.
    if (!deny) return;

    state_.rateLimitedLog.write("Blocked suspension of " + targetPath + " (pid " + std::to_string(target.pid) +
                                    ") by " + processPath,
                                "suspend-guard");
    // The denial is recorded with tamper guard as its source and with zero, uncached flags,
    // matching the answer that was sent.
    LocalEvaluationResult denied{0, false, Decision::deny(), DecisionSource::tamperGuard()};
    record(ESEventType::authSuspendDenied, processPath, targetPath, denied, makeProcessInfo(message.process));
}

// Without a rule cache this gives nullopt, which evaluateLocally turns into a fail-open result.
std::optional<RuleSnapshot> AuthorisationHandler::pinRules() const {
    if (!state_.ruleCache) return std::nullopt;
    return state_.ruleCache->pin();
}

LocalEvaluationResult AuthorisationHandler::evaluateLocally(const std::optional<RuleSnapshot>& rules,
                                                            const ESMessage& message, const std::string& processPath,
                                                            const std::string& targetPath, FileOperation operation) {
    // A protocol mismatch with the daemon overrides every rule: each evaluation fails open and
    // logs, throttled under its own key.
    if (state_.daemonConnection && state_.daemonConnection->shouldFailOpenDueToProtocolMismatch()) {
        state_.rateLimitedLog.write("Protocol version mismatch - allowing access in fail-open mode",
                                    "protocol-mismatch");
        return LocalEvaluationResult::failOpen();
    }
    if (!rules) return LocalEvaluationResult::failOpen();
    // A snapshot only comes from pinRules, which returns one only when ruleCache is set, so this
    // dereference holds.
    ExtensionRuleCache& cache = *state_.ruleCache;
    // The quick lookup needs only the two paths and the operation, so building the identity, and
    // any signer refinement, happens only on a miss.
    if (auto quick = cache.checkCache(*rules, processPath, targetPath, operation)) {
        return LocalEvaluationResult::from(*quick);
    }
    const ProcessIdentity identity = makeProcessIdentity(rules, message, processPath);
    return LocalEvaluationResult::from(
        cache.evaluate(*rules, EvaluationContext::fromIdentity(identity, targetPath, operation)));
}

// Fills only the fields the snapshot's rules can use. The signer type is set when signing-category
// rules exist and is refined for developer-ID processes when the rules need it and a cache exists.
// cdhash, signing id and team id are set when identity rules exist.
ProcessIdentity AuthorisationHandler::makeProcessIdentity(const std::optional<RuleSnapshot>& snapshot,
                                                          const ESMessage& message, const std::string& processPath) {
    ProcessIdentity identity;
    identity.processPath = processPath;
    // No rule engine: nothing will be evaluated.
    if (!snapshot) return identity;
    const RuleSnapshot& rules = *snapshot;
    if (rules.hasSigningCategoryRules()) {
        SignerType signer = coarseSignerType(message.process);
        if (signer == SignerType::developerID && rules.needsRefinedSignerType() && state_.refinedSignerTypeCache) {
            signer = state_.refinedSignerTypeCache->refineSignerType(signer, processPath);
        }
        identity.signerType = signer;
    }
    if (rules.hasIdentityRules()) {
        const ProcessInfo facts = makeProcessInfo(message.process);
        identity.cdhash = cdhashOf(message.process);
        identity.signingId = facts.signingId;
        identity.teamId = facts.teamId;
    }
    return identity;
}

bool AuthorisationHandler::mayIgnoreFile(const std::optional<RuleSnapshot>& rules, const SingleTarget& target,
                                         const std::string& targetPath, const LocalEvaluationResult& result) {
    // A file whose name the kernel did not give was decided as "<unknown>".
    if (target.activityType != ESEventType::authOpen || !target.file.path) return false;
    // The answer itself must be one the kernel may keep: a fail-open is not.
    if (!result.shouldCache || result.decision != Decision::allow()) return false;
    // Last test: the snapshot allows this normalised path for every process, so the answer does
    // not depend on which process asked.
    return rules && rules->allowsEveryProcess(targetPath);
}

// ES clients are allowed everything with caching, without evaluation or a record.
bool AuthorisationHandler::allowEndpointSecurityClient(const ESMessage& message) {
    if (!message.process.isEsClient) return false;
    answer(message, esAllowAllFlags, true);
    return true;
}

// Both failure paths give a fail-open answer through the same client the caller would use and
// return null, so callers simply return.
std::shared_ptr<PendingAuthStore> AuthorisationHandler::takePending(const ESMessage& message,
                                                                    const RealESClient* through) {
    auto store = state_.pendingAuthStore.load();
    if (!store) {
        respondFailOpen(message, "no pending store", through);
        return nullptr;
    }
    if (!store->registerMessage(message)) {
        respondFailOpen(message, "shutdown in progress", through);
        return nullptr;
    }
    return store;
}

void AuthorisationHandler::respondFailOpen(const ESMessage& message, const char* reason,
                                           const RealESClient* through) {
    // The kernel first: a log write may itself wait on a watched file.
    answer(message, esAllowAllFlags, false, through);
    // reason doubles as the rate-limit key, so each distinct reason is throttled separately.
    state_.rateLimitedLog.write(std::string("Fail-open (") + reason + ")", reason);
}

// through, when given, takes precedence. Otherwise the current shared client is loaded, and if
// there is none nothing is sent.
void AuthorisationHandler::answer(const ESMessage& message, std::uint32_t flags, bool cache,
                                  const RealESClient* through) {
    if (through) {
        through->respond(message, flags, cache);
    } else if (const auto client = state_.esClient.load()) {
        client->respond(message, flags, cache);
    }
}

// Without a batcher no activity is recorded. The timestamp is taken at recording time, not from
// the message.
void AuthorisationHandler::record(ESEventType type, const std::string& processPath, const std::string& targetPath,
                                  const LocalEvaluationResult& result, const ProcessInfo& info) {
    const auto& batcher = state_.activityBatcher;
    if (!batcher) return;
    ActivityEvent event{
        .id = UUID::random(),
        .type = type,
        .processPath = processPath,
        .targetPath = targetPath,
        .timestamp = Date::now(),
        .decision = result.decision,
        .processInfo = info,
        .source = result.source,
    };
    batcher->enqueue(std::move(event));
}

// Resolves through the shared path cache, keyed by the executable's raw path.
std::string AuthorisationHandler::processPathOf(const ESProcess& process) {
    return state_.processPathCache.normalizedPath(rawPathOf(process.executable));
}

} // namespace pellmark
