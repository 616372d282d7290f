// A shortcut that answers every access of one process (or of any process)
// with the decision of its catch-all rule, the best-ranked rule of the
// process pattern whose target is `any`, without the process's identity.
//
// The shortcut must never answer otherwise than the full evaluation would.
// It therefore carries its guards: every rule ranked above the catch-all
// that could apply to the process whatever its identity and signer class.
// While a guard may apply to an access, the profile gives no answer.
#pragma once

#include <cstddef>
#include <vector>

#include "core/model/Decision.hpp"
#include "core/model/DecisionSource.hpp"
#include "core/model/FileOperation.hpp"
#include "xpc/rules/CompiledRule.hpp"

namespace pellmark {

struct ProcessFastPath {
    // `allow` or `deny`; a deferred catch-all makes no profile.
    Decision catchAllDecision;
    // `rule` or, for the profile of every process, `globalRule`.
    DecisionSource catchAllSource;
    FileOperation catchAllOperation;
    int catchAllSpecificityScore;
    // How many of the rule set's global rules (tier 6, process `any`), in
    // rank order, rank above the catch-all.
    std::size_t globalGuardCount = 0;
    // Tier-6 path rules ranked above the catch-all, pointing into the rule
    // set that owns this profile.
    std::vector<const CompiledRule*> pathGuards;
    // The profile of every process keeps every higher-ranked path rule and
    // tests its process pattern per access; a process's own profile keeps
    // only those that match the process.
    bool pathGuardsNeedProcessMatch = false;
};

} // namespace pellmark
