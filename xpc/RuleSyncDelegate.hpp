// Where the extension's health listener hands what the daemon pushes: the
// numbered chunks of one rule set, the end of the push, a request to drop
// every rule, the default handlings and the pause switch. Every call comes
// synchronously on the queue of the connection that delivered it.
#pragma once

#include <cstdint>

#include "foundation/coding/Value.hpp"
#include "core/policy/DefaultHandling.hpp"

namespace pellmark {

class RuleSyncDelegate {
public:
    virtual ~RuleSyncDelegate() = default;

    // One piece of the binary property list of the rule set, exactly as
    // received: index counts from 0, total is the number of pieces.
    virtual void didReceiveRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) = 0;
    virtual void didCompleteSyncRules() = 0;
    virtual void didRequestClearRulesAndDecisions() = 0;
    // The handling of accesses no rule decides: for a process of unknown
    // signer class, for signed processes, for ad-hoc signed and unsigned ones.
    virtual void didReceiveDefaultHandling(DefaultHandling defaultHandling, DefaultHandling signedDefaultHandling,
                                           DefaultHandling untrustedDefaultHandling) = 0;
    virtual void didReceiveProtectionPaused(bool paused) = 0;
};

} // namespace pellmark
