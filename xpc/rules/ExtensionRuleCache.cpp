/*
 * Implements the rule cache's two sides: delegate calls that buffer pushed chunks and install,
 * clear or reconfigure the policy, and evaluation calls that answer accesses from a pinned
 * snapshot. Each change to the rule set, the default handlings or the pause goes through
 * advanceGenerationLocked, which bumps the generation and empties the decision cache. The
 * kernel-cache callback is copied under the lock and invoked after release. checkCache gives the
 * path-only answer; evaluate looks in the decision cache, falls back to decide, and stores through
 * remember only if the generation has not moved since the pin.
 */
#include "xpc/rules/ExtensionRuleCache.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "foundation/concurrency/ContinuousClock.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

namespace {

const log::Logger& logger() { return PellmarkConstants::logger("extension-rule-cache"); }

// The false flag keeps the kernel from remembering a fail-open allow, unlike the paused answer
// below.
EvaluationResult failOpen() { return {Decision::allow(), DecisionSource::failOpen(), false}; }

// The kernel may keep the answer: the next rule set, clear or pause change
// clears its cache.
EvaluationResult protectionPaused() { return {Decision::allow(), DecisionSource::protectionPaused(), true}; }

// Byte facts are viewed as characters so they fit the key's string views; the view borrows the
// optional's storage, so the context must outlive the key built from it.
std::optional<std::string_view> bytesView(const std::optional<Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// An absent fact stays absent instead of becoming an empty view, so a missing fact and an empty
// one give different keys.
std::optional<std::string_view> textView(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Callbacks may be unset, and invoking an empty std::function throws std::bad_function_call.
void call(const ExtensionRuleCache::Callback& callback) {
    if (callback) callback();
}

} // namespace

// State starts from CacheState's initialisers: no rule set, so evaluations fail open, generation 0
// and an empty decision cache of maxDecisionCacheSize entries.
ExtensionRuleCache::ExtensionRuleCache() = default;

// ---------------------------------------------------------------------------
// Receiving pushes.

void ExtensionRuleCache::didReceiveRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) {
    // Taken before the chunk is moved into the buffer, for the log line below.
    const std::size_t size = chunk.size();
    bool stored = false;
    {
        std::lock_guard lock(mutex_);
        // The buffer judges index and total; a rejected chunk leaves the sync state as it was.
        stored = state_.pendingChunks.store(std::move(chunk), index, total);
        if (stored) {
            // Progress is chunks stored so far against the announced total, e.g. three of five
            // stored gives syncing(3, 5).
            state_.syncState = SyncState::syncing(static_cast<std::int64_t>(state_.pendingChunks.storedCount()), total);
        }
    }
    if (!stored) {
        logger().error("Invalid chunk index: {}/{}", index, total);
        return;
    }
    // The index is zero-based, so the log shows it plus one: index 0 of 4 prints as 1/4.
    logger().debug("Buffered chunk {}/{}, {}B", index + 1, total, size);
}

void ExtensionRuleCache::didCompleteSyncRules() {
    RuleChunkBuffer::Joined joined;
    {
        std::lock_guard lock(mutex_);
        // A completion without anything new after a successful install is a
        // repeat of the last one.
        if (state_.pendingChunks.empty() && std::holds_alternative<SyncState::Synced>(state_.syncState.value())) {
            return;
        }
        // Decoding and compiling below run without the lock, so evaluations keep using the old
        // snapshot meanwhile.
        joined = state_.pendingChunks.join();
    }
    // A join without data reports the buffer's own reason and installs nothing.
    if (!joined.data) return failSync(joined.failure);

    std::vector<Rule> rules;
    try {
        // Decoding errors are caught so a malformed push ends as a failed sync instead of escaping
        // the delegate call.
        rules = bplist::decodeElements<Rule>(*joined.data);
    } catch (const std::exception& error) {
        return failSync(std::string("Failed to decode rules: ") + error.what());
    }
    if (rules.size() > maxRuleCount) {
        return failSync("Too many rules: " + std::to_string(rules.size()) + " > " + std::to_string(maxRuleCount));
    }

    // Compiled once into an immutable set; snapshots pinned earlier keep their own pointer to the
    // old set.
    const std::shared_ptr<const CompiledRuleSet> ruleSet = CompiledRuleSet::compile(std::move(rules));
    // Freeing a large rule set takes a while: it happens after the lock is
    // released, unless an evaluation still holds it.
    std::shared_ptr<const CompiledRuleSet> replaced;
    Callback onESCacheShouldClear;
    Callback onFirstSyncComplete;
    {
        std::lock_guard lock(mutex_);
        // Swap, generation bump and synced state happen in one locked step, so no pin can see the
        // new rules with the old generation.
        replaced = std::exchange(state_.ruleSet, ruleSet);
        advanceGenerationLocked();
        state_.syncState = SyncState::synced(static_cast<std::int64_t>(ruleSet->ruleCount()), ContinuousClock::now());
        onESCacheShouldClear = state_.onESCacheShouldClear;
        // Exchanging with nullptr lets this callback run on one installation only, however many
        // follow.
        onFirstSyncComplete = std::exchange(state_.onFirstSyncComplete, nullptr);
    }

    logger().info("Rule sync complete: {} rules loaded", ruleSet->ruleCount());
    // A reference into the rule set, kept alive by the local shared pointer until return.
    const CompiledRuleSet::PatternStatistics& statistics = ruleSet->patternStatistics();
    logger().info("Pattern types: exact={}, prefix={}, suffix={}, infix={}, glob={}, regex={}", statistics.exact,
                  statistics.prefix, statistics.suffix, statistics.infix, statistics.glob, statistics.regex);
    if (const std::size_t filtered = ruleSet->fastPaths().signingCategoryRuleCount(); filtered > 0) {
        logger().debug("buildFastPathProfiles: {} tier-6 rule(s) with a signing-category filter can be no catch-all "
                       "— accesses they may match require full evaluation",
                       filtered);
    }
    // Run outside the lock, so a callback may call back into this cache without deadlocking on
    // mutex_.
    call(onESCacheShouldClear);
    call(onFirstSyncComplete);
}

void ExtensionRuleCache::failSync(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        // The published snapshot stays: a broken push must not take the
        // protection of the last good one away.
        state_.syncState = SyncState::failed(reason, ContinuousClock::now());
    }
    logger().error("Rule sync failed: {}", reason);
}

void ExtensionRuleCache::didRequestClearRulesAndDecisions() {
    // The old set is moved out under the lock and freed at return, outside it.
    std::shared_ptr<const CompiledRuleSet> cleared;
    Callback onESCacheShouldClear;
    {
        std::lock_guard lock(mutex_);
        // Chunks received before the clear go with the rules, so they cannot be joined with chunks
        // of a later push.
        state_.pendingChunks.clear();
        cleared = std::move(state_.ruleSet);
        advanceGenerationLocked();
        // Leaving Synced also keeps the repeat-completion shortcut in didCompleteSyncRules from
        // skipping the next completion.
        state_.syncState = SyncState::awaitingSync();
        onESCacheShouldClear = state_.onESCacheShouldClear;
    }
    logger().info("Rules and decisions cleared, returning to fail-open mode");
    call(onESCacheShouldClear);
}

void ExtensionRuleCache::didReceiveDefaultHandling(DefaultHandling defaultHandling,
                                                   DefaultHandling signedDefaultHandling,
                                                   DefaultHandling untrustedDefaultHandling) {
    Callback onChange;
    // The log line below is written whether or not the values changed; only a change calls back.
    const bool changed =
        storeDefaultHandlings({defaultHandling, signedDefaultHandling, untrustedDefaultHandling}, onChange);
    logger().info("Default handling updated: default={}, signed={}, untrusted={}", rawValue(defaultHandling),
                  rawValue(signedDefaultHandling), rawValue(untrustedDefaultHandling));
    if (changed) call(onChange);
}

void ExtensionRuleCache::setDefaultHandling(DefaultHandling defaultHandling, DefaultHandling signedDefaultHandling,
                                            DefaultHandling untrustedDefaultHandling) {
    Callback onChange;
    if (storeDefaultHandlings({defaultHandling, signedDefaultHandling, untrustedDefaultHandling}, onChange)) {
        call(onChange);
    }
}

// Returns true and fills onChange only on a real change, so repeating the same three handlings
// leaves both caches alone.
bool ExtensionRuleCache::storeDefaultHandlings(const DefaultHandlings& handlings, Callback& onChange) {
    std::lock_guard lock(mutex_);
    if (state_.handlings == handlings) return false;
    state_.handlings = handlings;
    // Cached answers of the old handlings, here and in the kernel, would
    // otherwise outlive them.
    advanceGenerationLocked();
    onChange = state_.onESCacheShouldClear;
    return true;
}

void ExtensionRuleCache::setProtectionPaused(bool paused) {
    Callback onESCacheShouldClear;
    {
        std::lock_guard lock(mutex_);
        state_.isProtectionPaused = paused;
        advanceGenerationLocked();
        onESCacheShouldClear = state_.onESCacheShouldClear;
    }
    logger().info("Protection paused set to {}", paused);
    call(onESCacheShouldClear);
}

// Stored under the lock because the change paths copy it under the same lock.
void ExtensionRuleCache::setOnESCacheShouldClear(Callback callback) {
    std::lock_guard lock(mutex_);
    state_.onESCacheShouldClear = std::move(callback);
}

void ExtensionRuleCache::setOnFirstSyncComplete(Callback callback) {
    std::lock_guard lock(mutex_);
    state_.onFirstSyncComplete = std::move(callback);
}

void ExtensionRuleCache::advanceGenerationLocked() {
    // Snapshots and cache entries compare generations only for equality, so any new value
    // invalidates both.
    ++state_.generation;
    state_.decisionCache.removeAll();
}

// ---------------------------------------------------------------------------
// Evaluation.

RuleSnapshot ExtensionRuleCache::pinLocked() const {
    // Copying the shared pointer keeps the rule set alive as long as the snapshot, even after a
    // newer one is installed.
    return RuleSnapshot{state_.ruleSet, state_.handlings, state_.isProtectionPaused, state_.generation};
}

RuleSnapshot ExtensionRuleCache::pin() const {
    RuleSnapshot snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = pinLocked();
    }
    // The hook runs after the lock is released, so a test can change the policy between pinning
    // and deciding.
    policyRead();
    return snapshot;
}

std::optional<EvaluationResult> ExtensionRuleCache::checkCache(const RuleSnapshot& snapshot,
                                                               std::string_view processPath,
                                                               std::string_view targetPath, FileOperation operation) {
    // No rule set is tested before the pause, so a paused engine without rules still gives the
    // non-cacheable fail-open answer.
    if (!snapshot.ruleSet) return failOpen();
    if (snapshot.isProtectionPaused) return protectionPaused();
    // Fast-path answers are what the full evaluation would give for any
    // identity of the process; the kernel may cache them like any rule's.
    if (auto answer = snapshot.ruleSet->fastPaths().answer(processPath, targetPath, operation)) return answer;

    // A cached decision keyed by the paths alone stands for every process at
    // that path only while no answer depends on identity or signer class.
    if (snapshot.ruleSet->hasIdentityRules() || snapshot.ruleSet->hasSigningCategoryRules()) return std::nullopt;
    // This key carries no signer class and no identity, so it finds only entries that evaluate
    // stored for a context without either.
    const DecisionCacheKeyView key{processPath, targetPath, operation, std::nullopt, false, {}};
    // The lock covers only the cache lookup; everything above reads the pinned snapshot.
    std::lock_guard lock(mutex_);
    if (auto cached = state_.decisionCache.lookup(key, snapshot.generation)) {
        return EvaluationResult{cached->decision, cached->source, cached->shouldCacheKernelDecision};
    }
    return std::nullopt;
}

EvaluationResult ExtensionRuleCache::evaluate(const RuleSnapshot& snapshot, const EvaluationContext& context) {
    if (!snapshot.ruleSet) return failOpen();
    if (snapshot.isProtectionPaused) return protectionPaused();
    // The key borrows the context's strings, and the context outlives this call.
    const DecisionCacheKeyView key = keyFor(context, *snapshot.ruleSet);
    {
        std::lock_guard lock(mutex_);
        // Entries of another generation are misses: a snapshot pinned before
        // a push is never answered from the pushed rules' cache, nor the
        // other way round.
        if (auto cached = state_.decisionCache.lookup(key, snapshot.generation)) {
            return EvaluationResult{cached->decision, cached->source, cached->shouldCacheKernelDecision};
        }
    }
    // Filled by the scan when a rule's pattern ran out of time.
    std::optional<UndecidedRuleMatch> undecided;
    const EvaluationResult result = decide(snapshot, context, undecided);
    // Stored before the time-out is reported, and the report runs outside the lock.
    remember(snapshot, key, result);
    if (undecided) reportUndecided(*undecided, context);
    return result;
}

EvaluationResult ExtensionRuleCache::decide(const RuleSnapshot& snapshot, const EvaluationContext& context,
                                            std::optional<UndecidedRuleMatch>& undecided) {
    // Rule and default answers alike may be cached by the kernel: the next
    // rule set, clear, default-handling or pause change clears its cache.
    // So may an answer given past a pattern that ran out of time: the time
    // limit counts the expression's steps, not the clock, so the same
    // access would run out again and only stall the thread once more.
    if (const std::optional<MatchedRuleResult> matched = snapshot.ruleSet->scan(context, &undecided)) {
        return EvaluationResult{matched->action, matched->source, matched->shouldCacheKernelDecision};
    }
    // No rule matched, so the signer class picks the handling: an ad-hoc signed process gets the
    // untrusted one, an unclassified process the plain default.
    return EvaluationResult{decision(snapshot.handlings.forSigner(context.signerType)),
                            DecisionSource::categoryDefault(), true};
}

void ExtensionRuleCache::remember(const RuleSnapshot& snapshot, const DecisionCacheKeyView& key,
                                  const EvaluationResult& result) {
    std::lock_guard lock(mutex_);
    // Decided from a snapshot that has since been replaced: storing it would
    // serve a stale answer.
    if (state_.generation != snapshot.generation) return;
    state_.decisionCache.store(key, {result.decision, result.source, result.shouldCacheKernelDecision},
                               snapshot.generation);
}

void ExtensionRuleCache::reportUndecided(const UndecidedRuleMatch& undecided, const EvaluationContext& context) {
    // Nothing comes back while the rate limit holds the line back, so most time-outs are only
    // counted.
    const std::optional<std::uint64_t> count = undecidedMatches_.add();
    if (!count) return;
    // applied tells whether the timed-out rule was taken as matching and denied, or skipped.
    logger().error("Pattern of rule {} ran out of time on {} opening {}: {} ({} time-outs so far)",
                   undecided.ruleId.uuidString(), context.processPath, context.targetPath,
                   undecided.applied ? "the rule denied" : "the rule was passed over", *count);
}

DecisionCacheKeyView ExtensionRuleCache::keyFor(const EvaluationContext& context, const CompiledRuleSet& ruleSet) {
    // The signer class is always in the key, so entries computed for one class are not served to
    // another.
    DecisionCacheKeyView key{context.processPath, context.targetPath, context.operation, context.signerType, false,
                             {}};
    // Identity facts enter the key only when some rule reads them; otherwise every process at one
    // path shares entries.
    if (ruleSet.hasIdentityRules()) {
        key.identityKeyed = true;
        key.identity = {bytesView(context.cdhash), bytesView(context.binaryHash), textView(context.signingId),
                        textView(context.teamId), bytesView(context.certHash)};
    }
    return key;
}

// ---------------------------------------------------------------------------
// State read by the handler and by diagnostics.

SyncState ExtensionRuleCache::syncState() const {
    std::lock_guard lock(mutex_);
    return state_.syncState;
}

bool ExtensionRuleCache::isSynced() const {
    std::lock_guard lock(mutex_);
    // Only a successful installation counts; awaiting, syncing and failed states do not.
    return std::holds_alternative<SyncState::Synced>(state_.syncState.value());
}

std::size_t ExtensionRuleCache::ruleCount() const {
    std::lock_guard lock(mutex_);
    // The lock keeps the pointer from being swapped or cleared while it is read.
    return state_.ruleSet ? state_.ruleSet->ruleCount() : 0;
}

std::size_t ExtensionRuleCache::decisionCacheCount() const {
    std::lock_guard lock(mutex_);
    return state_.decisionCache.count();
}

DecisionCacheMetrics ExtensionRuleCache::decisionCacheMetrics() const {
    std::lock_guard lock(mutex_);
    return state_.decisionCache.metrics();
}

std::uint64_t ExtensionRuleCache::undecidedMatchCount() const { return undecidedMatches_.count(); }

bool ExtensionRuleCache::isProtectionPaused() const {
    std::lock_guard lock(mutex_);
    return state_.isProtectionPaused;
}

bool ExtensionRuleCache::hasIdentityRules() const {
    std::lock_guard lock(mutex_);
    // Built from a snapshot under the lock already held; calling pin() here would lock mutex_ a
    // second time.
    return pinLocked().hasIdentityRules();
}

bool ExtensionRuleCache::hasSigningCategoryRules() const {
    std::lock_guard lock(mutex_);
    return pinLocked().hasSigningCategoryRules();
}

bool ExtensionRuleCache::needsRefinedSignerType() const {
    std::lock_guard lock(mutex_);
    return pinLocked().needsRefinedSignerType();
}

} // namespace pellmark
