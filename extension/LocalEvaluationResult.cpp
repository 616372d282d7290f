/*
 * Merges a rename's read and write answers. Read flags all ones with write flags 0 gives flags 0,
 * and any plain deny forbids caching.
 */
#include "extension/LocalEvaluationResult.hpp"

namespace pellmark {

RenameAnswer combineRenameAnswer(const LocalEvaluationResult& read, const LocalEvaluationResult& write) {
    const bool plainDeny = read.decision == Decision::deny() || write.decision == Decision::deny();
    const bool allowed = read.flags != 0 && write.flags != 0;
    return {allowed ? esAllowAllFlags : 0u, !plainDeny && read.shouldCache && write.shouldCache};
}

} // namespace pellmark
