// The extension's local policy engine: the only copy of the rule set it
// decides from, received from the daemon in chunks, and the answers to the
// authorisation handler.
//
// What it owns: one lock (`mutex_`) over all of its state. The compiled rule
// set is an immutable snapshot published under that lock together with the
// default handlings, the pause switch and a generation number that changes
// whenever any of them does. A caller pins one such snapshot (pin()) under
// the lock and decides from it without the lock; answers go into the
// decision cache only if the snapshot's generation is still current, and
// cache entries are stamped with their generation and never served under
// another. A push that fails leaves the published snapshot in place.
//
// What it never does: call out (callbacks, logging) while holding the lock,
// block on anything but the lock, or answer the kernel itself; the handler
// answers with what it gets back. Nothing is kept on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/model/SyncState.hpp"
#include "xpc/RuleSyncDelegate.hpp"
#include "xpc/rules/CompiledRuleSet.hpp"
#include "xpc/rules/DecisionCacheMetrics.hpp"
#include "xpc/rules/DecisionLRUCache.hpp"
#include "xpc/rules/DefaultHandlings.hpp"
#include "xpc/rules/EvaluationContext.hpp"
#include "xpc/rules/EvaluationResult.hpp"
#include "xpc/rules/RuleChunkBuffer.hpp"
#include "xpc/RateLimitedCounter.hpp"
#include "xpc/rules/RuleSnapshot.hpp"

namespace pellmark {

class ExtensionRuleCache final : public RuleSyncDelegate {
public:
    using EvaluationContext = pellmark::EvaluationContext;
    using EvaluationResult = pellmark::EvaluationResult;
    using Callback = std::function<void()>;

    // The largest rule set installed; one rule more fails the push.
    static constexpr std::size_t maxRuleCount = 50000;
    static constexpr std::size_t maxDecisionCacheSize = 10000;
    // What the daemon cuts a push into; the receiving side does not check it.
    static constexpr std::size_t maxChunkSize = 4194304;

    ExtensionRuleCache();
    ExtensionRuleCache(const ExtensionRuleCache&) = delete;
    ExtensionRuleCache& operator=(const ExtensionRuleCache&) = delete;

    // RuleSyncDelegate.
    void didReceiveRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) override;
    // Joins, decodes and compiles outside the lock, then installs the new
    // snapshot in one locked step.
    void didCompleteSyncRules() override;
    void didRequestClearRulesAndDecisions() override;
    void didReceiveDefaultHandling(DefaultHandling defaultHandling, DefaultHandling signedDefaultHandling,
                                   DefaultHandling untrustedDefaultHandling) override;
    void didReceiveProtectionPaused(bool paused) override { setProtectionPaused(paused); }

    // Every call drops the cached decisions and asks for the kernel's cache
    // to be cleared, also when the value stays the same.
    void setProtectionPaused(bool paused);
    // Like didReceiveDefaultHandling, without the log line. A change drops
    // the cached decisions and asks for the kernel's cache to be cleared.
    void setDefaultHandling(DefaultHandling defaultHandling, DefaultHandling signedDefaultHandling,
                            DefaultHandling untrustedDefaultHandling);
    void setDefaultHandling(DefaultHandling handling) { setDefaultHandling(handling, handling, handling); }

    // Called, outside the lock, whenever answers the kernel may have cached
    // are no longer valid: after every installed rule set, clear, change of
    // the default handlings and pause call.
    void setOnESCacheShouldClear(Callback callback);
    // Called once, after the next successful installation.
    void setOnFirstSyncComplete(Callback callback);

    // The policy in force now. Everything about one event is decided from
    // the one snapshot pinned for it.
    RuleSnapshot pin() const;

    // The quick answer from the paths alone, or none when the caller must
    // build an EvaluationContext and call evaluate(): fail-open without a
    // usable rule set, the pause, a fast-path profile, or a cached decision
    // that depends on nothing but the paths and the operation.
    std::optional<EvaluationResult> checkCache(const RuleSnapshot& snapshot, std::string_view processPath,
                                               std::string_view targetPath, FileOperation operation);
    // The full evaluation; never fails. Answers from rules and defaults are
    // cached under a key holding everything they were computed from, only
    // while the snapshot is still the current one.
    EvaluationResult evaluate(const RuleSnapshot& snapshot, const EvaluationContext& context);

    // The same on a snapshot pinned for the one call.
    std::optional<EvaluationResult> checkCache(std::string_view processPath, std::string_view targetPath,
                                               FileOperation operation) {
        return checkCache(pin(), processPath, targetPath, operation);
    }
    EvaluationResult evaluate(const EvaluationContext& context) { return evaluate(pin(), context); }

    SyncState syncState() const;
    bool isSynced() const;
    // Rules of the published snapshot; 0 when none is.
    std::size_t ruleCount() const;
    std::size_t decisionCacheCount() const;
    DecisionCacheMetrics decisionCacheMetrics() const;
    // Evaluations in which a rule's pattern ran out of time, since start.
    std::uint64_t undecidedMatchCount() const;
    bool isProtectionPaused() const;
    // Those of the published snapshot (see RuleSnapshot); the handler reads
    // them from the snapshot it pinned instead.
    bool hasIdentityRules() const;
    bool hasSigningCategoryRules() const;
    bool needsRefinedSignerType() const;

private:
    friend class ExtensionRuleCacheTestAccess;

    struct CacheState {
        SyncState syncState;
        RuleChunkBuffer pendingChunks;
        // Absent before the first installation and after a clear: evaluations
        // then fail open.
        std::shared_ptr<const CompiledRuleSet> ruleSet;
        DecisionLRUCache decisionCache{maxDecisionCacheSize};
        DefaultHandlings handlings;
        bool isProtectionPaused = false;
        std::uint64_t generation = 0;
        Callback onESCacheShouldClear;
        Callback onFirstSyncComplete;
    };

    RuleSnapshot pinLocked() const;
    // A new generation: the cached decisions are dropped, and any answer
    // still being computed from the old one will not be stored.
    void advanceGenerationLocked();
    bool storeDefaultHandlings(const DefaultHandlings& handlings, Callback& onChange);
    void failSync(const std::string& reason);
    static EvaluationResult decide(const RuleSnapshot& snapshot, const EvaluationContext& context,
                                   std::optional<UndecidedRuleMatch>& undecided);
    void reportUndecided(const UndecidedRuleMatch& undecided, const EvaluationContext& context);
    void remember(const RuleSnapshot& snapshot, const DecisionCacheKeyView& key, const EvaluationResult& result);
    static DecisionCacheKeyView keyFor(const EvaluationContext& context, const CompiledRuleSet& ruleSet);

    // Tests only: called, outside the lock, right after pin() took its
    // snapshot. Set while no reader runs.
    Callback onPolicyRead_;
    void policyRead() const {
        if (onPolicyRead_) onPolicyRead_();
    }

    // Evaluations past a pattern that ran out of time; a line at most once
    // a minute.
    RateLimitedCounter undecidedMatches_;
    mutable std::mutex mutex_;
    CacheState state_; // guarded by mutex_
};

} // namespace pellmark
