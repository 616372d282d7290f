// One decision for one (process, target, operation), in the form the
// kernel is answered with.
#pragma once

#include <cstdint>

#include "core/model/Decision.hpp"
#include "core/model/DecisionSource.hpp"
#include "platform/es/ESTypes.hpp"
#include "xpc/rules/EvaluationResult.hpp"

namespace pellmark {

struct LocalEvaluationResult {
    // All ones for allow and deferred-allow, 0 for deny and deferred-deny.
    std::uint32_t flags = esAllowAllFlags;
    // Whether the kernel may reuse the answer.
    bool shouldCache = false;
    Decision decision = Decision::allow();
    DecisionSource source = DecisionSource::failOpen();

    // Allow, not cached: what the extension answers when it cannot decide
    // from a synced rule set.
    static LocalEvaluationResult failOpen() { return {}; }
    static LocalEvaluationResult from(const EvaluationResult& result) {
        return {result.decision.flags(), result.shouldCacheKernelDecision, result.decision, result.source};
    }

    ESAuthResult authResult() const { return flags != 0 ? ESAuthResult::allow : ESAuthResult::deny; }

    bool operator==(const LocalEvaluationResult&) const = default;
};

// The one answer to a rename from the answers for reading its source and
// writing its destination. Either side whose immediate answer is deny
// denies the rename (a deferred side counts with its immediate action);
// the answer may be reused only when both sides may be, and never when a
// side is a plain deny.
struct RenameAnswer {
    std::uint32_t flags;
    bool shouldCache;
};
RenameAnswer combineRenameAnswer(const LocalEvaluationResult& read, const LocalEvaluationResult& write);

} // namespace pellmark
