/*
 * Drives the push protocol of ExtensionRuleCache. Chunks arrive through didReceiveRulesChunk with
 * an index and a total, and didCompleteSyncRules joins and decodes them to install or fail.
 * syncState, ruleCount, log lines and the owner's callbacks show each outcome. The tests cover
 * chunk order, incomplete and unreadable pushes, bad indexes, the rule limit, keeping the last
 * good rule set after a failure, clearing, pausing, and changes of default handling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/LogCapture.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// The log category whose messages LogCapture returns for the checks below.
constexpr std::string_view category = "extension-rule-cache";

const Rule denySecrets = makeRule(PathPattern::glob("/home/u/.ssh/**"), Decision::deny());
const Rule allowDocuments = makeRule(PathPattern::glob("*.pdf"), Decision::allow());

const EvaluationContext secretRead = makeContext("/usr/bin/cat", "/home/u/.ssh/id_rsa");

// Gives the reason of a Failed state, or a note naming the actual state, so that a mismatch shows
// what the cache was in.
std::string failureReason(const ExtensionRuleCache& cache) {
    const SyncState state = cache.syncState();
    const auto* failed = std::get_if<SyncState::Failed>(&state.value());
    return failed ? failed->reason : "(not failed: " + state.statusDescription() + ")";
}

// The received and total chunk counts while Syncing. Any other state gives {-1, -1}.
std::pair<std::int64_t, std::int64_t> syncingCounts(const ExtensionRuleCache& cache) {
    const SyncState state = cache.syncState();
    const auto* syncing = std::get_if<SyncState::Syncing>(&state.value());
    return syncing ? std::pair{syncing->receivedChunks, syncing->totalChunks}
                   : std::pair<std::int64_t, std::int64_t>{-1, -1};
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts the owner's callbacks.
struct Callbacks {
    int cacheClears = 0;
    int firstSyncs = 0;

    // The lambdas capture this, so the Callbacks object must outlive any callback the cache makes.
    void attach(ExtensionRuleCache& cache) {
        cache.setOnESCacheShouldClear([this] { ++cacheClears; });
        cache.setOnFirstSyncComplete([this] { ++firstSyncs; });
    }
};

} // namespace

// Chunk 0 comes first, then 2 before 1. The received count rises by one at each step, and the push
// still installs both rules.
TEST(RuleSyncTests, ChunksAfterChunkZeroMayComeInAnyOrder) {
    ExtensionRuleCache cache;
    const std::vector<Bytes> chunks = ruleChunks({denySecrets, allowDocuments}, 3);
    const std::pair<std::int64_t, std::int64_t> expected[] = {{1, 3}, {2, 3}, {3, 3}};
    const int order[] = {0, 2, 1};
    for (int step = 0; step < 3; ++step) {
        cache.didReceiveRulesChunk(chunks[order[step]], order[step], 3);
        EXPECT_EQ(syncingCounts(cache), expected[step]) << step;
    }
    cache.didCompleteSyncRules();
    ASSERT_TRUE(cache.isSynced());
    const SyncState state = cache.syncState();
    EXPECT_EQ(std::get<SyncState::Synced>(state.value()).ruleCount, 2);
    EXPECT_EQ(cache.ruleCount(), 2u);
    EXPECT_EQ(cache.evaluate(secretRead), ruleResult(denySecrets));
}

TEST(RuleSyncTests, IncompletePushesFailWithTheirReason) {
    const std::vector<Bytes> chunks = ruleChunks({denySecrets, allowDocuments}, 4);
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int>> received; // chunk, index, total
        std::string reason;
    } cases[] = {
        // Chunk 0 starts a push and drops chunk 1 that came before it.
        {"chunk zero late", {{1, 1, 3}, {0, 0, 3}, {2, 2, 3}}, "Missing chunks: expected 3, got 2"},
        // Later totals are not compared with the expected count of chunk 0.
        {"gap", {{0, 0, 3}, {1, 1, 4}, {3, 3, 4}}, "Missing chunk at index 2"},
    };
    // Each case gets its own cache. Its indexes and totals are its own, and the chunk column only
    // picks bytes from the four-way cut. After the failure, evaluate fails open because nothing
    // was ever installed.
    for (const Case& c : cases) {
        ExtensionRuleCache cache;
        for (const auto& [chunk, index, total] : c.received) cache.didReceiveRulesChunk(chunks[chunk], index, total);
        cache.didCompleteSyncRules();
        EXPECT_EQ(failureReason(cache), c.reason) << c.name;
        EXPECT_EQ(cache.evaluate(secretRead), failOpenResult) << c.name;
    }
}

// Each case has an index below 0 or not below its total, including a total of 0 and an index equal
// to a total just under INT32_MAX. Each stays awaitingSync and logs one line in "index/total"
// form.
TEST(RuleSyncTests, InvalidChunkIndexesAreLoggedAndIgnored) {
    const struct {
        std::int32_t index;
        std::int32_t total;
    } cases[] = {{3, 3}, {-1, 3}, {0, 0}, {2147483646, 2147483647 - 1}};
    for (const auto& c : cases) {
        ExtensionRuleCache cache;
        log::LogCapture capture;
        cache.didReceiveRulesChunk(Bytes{1, 2, 3}, c.index, c.total);
        EXPECT_EQ(cache.syncState(), SyncState::awaitingSync()) << c.index;
        EXPECT_EQ(capture.messages(category), (std::vector<std::string>{"Invalid chunk index: " +
                                                                         std::to_string(c.index) + "/" +
                                                                         std::to_string(c.total)}));
    }
}

// An empty push, bytes that are not a property list, and a list of strings all fail at decode. The
// test expects the same reason in the log after "Rule sync failed: " and expects evaluate to fail
// open.
TEST(RuleSyncTests, PushesThatCannotBeReadFailWithTheirReason) {
    const struct {
        const char* name;
        std::vector<Bytes> chunks;
        std::string reasonPrefix;
    } cases[] = {
        {"nothing pushed", {}, "Failed to decode rules: "},
        {"not a property list", {Bytes{'n', 'o', 'p', 'e'}}, "Failed to decode rules: "},
        {"not a list of rules", {bplist::encode(std::vector<std::string>{"rule"})}, "Failed to decode rules: "},
    };
    for (const auto& c : cases) {
        ExtensionRuleCache cache;
        log::LogCapture capture;
        const auto total = static_cast<std::int32_t>(c.chunks.size());
        for (std::int32_t i = 0; i < total; ++i) cache.didReceiveRulesChunk(c.chunks[i], i, total);
        cache.didCompleteSyncRules();
        const std::string reason = failureReason(cache);
        EXPECT_TRUE(reason.starts_with(c.reasonPrefix)) << c.name << ": " << reason;
        EXPECT_TRUE(contains(capture.messages(category), "Rule sync failed: " + reason)) << c.name;
        EXPECT_EQ(cache.evaluate(secretRead), failOpenResult) << c.name;
    }
}

TEST(RuleSyncTests, AtMostFiftyThousandRulesInstall) {
    // Rules that are cheap to compile: the limit is what is tested here.
    std::vector<Rule> rules(ExtensionRuleCache::maxRuleCount, makeRule(PathPattern::any(), Decision::allow()));
    ExtensionRuleCache cache;
    pushRules(cache, rules, 3);
    EXPECT_EQ(cache.ruleCount(), 50000u);

    // One rule past maxRuleCount, pushed in 3 chunks, fails the push with both counts in the
    // reason.
    rules.push_back(denySecrets);
    ExtensionRuleCache tooMany;
    pushRules(tooMany, rules, 3);
    EXPECT_EQ(failureReason(tooMany), "Too many rules: 50001 > 50000");
}

// While a bad push is still Syncing, the old rules answer. Its failure leaves them answering
// through evaluate and checkCache and does not fire the clear callback. A later good push replaces
// them, and the secret read falls to the default.
TEST(RuleSyncTests, AFailedPushKeepsTheLastGoodRuleSetAnswering) {
    ExtensionRuleCache cache;
    Callbacks callbacks;
    callbacks.attach(cache);
    pushRules(cache, {denySecrets});
    ASSERT_EQ(callbacks.cacheClears, 1);

    cache.didReceiveRulesChunk(Bytes{'x'}, 0, 1);
    EXPECT_EQ(syncingCounts(cache), (std::pair<std::int64_t, std::int64_t>{1, 1}));
    EXPECT_EQ(cache.evaluate(secretRead), ruleResult(denySecrets));
    cache.didCompleteSyncRules();
    EXPECT_TRUE(failureReason(cache).starts_with("Failed to decode rules: "));
    EXPECT_EQ(cache.evaluate(secretRead), ruleResult(denySecrets));
    EXPECT_EQ(cache.checkCache(secretRead.processPath, secretRead.targetPath, FileOperation::read),
              ruleResult(denySecrets));
    EXPECT_EQ(cache.ruleCount(), 1u);
    // Nothing the kernel holds became wrong.
    EXPECT_EQ(callbacks.cacheClears, 1);

    pushRules(cache, {allowDocuments});
    EXPECT_TRUE(cache.isSynced());
    EXPECT_EQ(cache.evaluate(secretRead), defaultResult(Decision::deferred(ImmediateAction::allow)));
}

TEST(RuleSyncTests, CallbacksFollowInstallationsClearsAndPauses) {
    ExtensionRuleCache cache;
    Callbacks callbacks;
    callbacks.attach(cache);

    // The first install fires both callbacks. Later installs fire only the clear.
    pushRules(cache, {denySecrets});
    EXPECT_EQ(callbacks.firstSyncs, 1);
    EXPECT_EQ(callbacks.cacheClears, 1);

    // A repeated completion with nothing new is ignored altogether.
    cache.didCompleteSyncRules();
    EXPECT_EQ(callbacks.cacheClears, 1);

    pushRules(cache, {denySecrets, allowDocuments});
    EXPECT_EQ(callbacks.firstSyncs, 1);
    EXPECT_EQ(callbacks.cacheClears, 2);

    // Each of these three calls fires a clear, the repeated pause included, so the count goes from
    // 2 to 5.
    cache.setProtectionPaused(true);
    cache.setProtectionPaused(true);
    cache.didReceiveProtectionPaused(false);
    EXPECT_EQ(callbacks.cacheClears, 5);

    cache.didRequestClearRulesAndDecisions();
    EXPECT_EQ(callbacks.cacheClears, 6);
    EXPECT_EQ(callbacks.firstSyncs, 1);
}

// Clearing drops the rules, the cached decisions and a half-received push, but keeps the block
// default and the pause. The has and needs queries all report true right after it.
TEST(RuleSyncTests, ClearingKeepsHandlingsAndPauseAndFailsOpen) {
    ExtensionRuleCache cache;
    pushRules(cache, {denySecrets});
    cache.setDefaultHandling(DefaultHandling::block);
    cache.setProtectionPaused(true);
    cache.didReceiveRulesChunk(Bytes{'x'}, 0, 2);

    log::LogCapture capture;
    cache.didRequestClearRulesAndDecisions();
    EXPECT_EQ(capture.messages(category),
              (std::vector<std::string>{"Rules and decisions cleared, returning to fail-open mode"}));
    EXPECT_EQ(cache.syncState(), SyncState::awaitingSync());
    EXPECT_EQ(cache.ruleCount(), 0u);
    EXPECT_TRUE(cache.isProtectionPaused());
    EXPECT_TRUE(cache.hasIdentityRules());
    EXPECT_TRUE(cache.hasSigningCategoryRules());
    EXPECT_TRUE(cache.needsRefinedSignerType());
    EXPECT_EQ(cache.evaluate(secretRead), failOpenResult);
    // The chunk of the interrupted push went with the rules.
    cache.didCompleteSyncRules();
    EXPECT_EQ(failureReason(cache), "Missing chunks: expected 2, got 0");

    // A rule that misses the secret read shows the kept handling: the block default gives a deny.
    cache.setProtectionPaused(false);
    pushRules(cache, {allowDocuments});
    EXPECT_EQ(cache.evaluate(secretRead), defaultResult(Decision::deny()));
}

// A changed set of handlings logs all three values, fires one clear, and drops the cached default
// answer, so checkCache declines and evaluate gives the new deny. The same set again, through
// either entry point, fires nothing and keeps the one stored decision.
TEST(RuleSyncTests, NewDefaultHandlingsReplaceCachedDefaultAnswers) {
    ExtensionRuleCache cache;
    Callbacks callbacks;
    callbacks.attach(cache);
    pushRules(cache, {allowDocuments});
    const EvaluationContext read = makeContext("/usr/bin/cat", "/etc/hosts");
    EXPECT_EQ(cache.evaluate(read), defaultResult(Decision::deferred(ImmediateAction::allow)));
    EXPECT_EQ(cache.decisionCacheCount(), 1u);

    log::LogCapture capture;
    cache.didReceiveDefaultHandling(DefaultHandling::block, DefaultHandling::allow, DefaultHandling::pendingBlock);
    EXPECT_EQ(capture.messages(category),
              (std::vector<std::string>{"Default handling updated: default=block, signed=allow, untrusted=pending_block"}));
    EXPECT_EQ(callbacks.cacheClears, 2);
    EXPECT_EQ(cache.checkCache(read.processPath, read.targetPath, read.operation), std::nullopt);
    EXPECT_EQ(cache.evaluate(read), defaultResult(Decision::deny()));

    // The same handlings again change no answer.
    cache.didReceiveDefaultHandling(DefaultHandling::block, DefaultHandling::allow, DefaultHandling::pendingBlock);
    cache.setDefaultHandling(DefaultHandling::block, DefaultHandling::allow, DefaultHandling::pendingBlock);
    EXPECT_EQ(callbacks.cacheClears, 2);
    EXPECT_EQ(cache.decisionCacheCount(), 1u);
}

// Six rules are loaded, but the shape counts add up to five: the any rule is not counted under any
// shape, and no rule here counts as infix.
TEST(RuleSyncTests, InstallationIsLoggedWithItsPatternShapes) {
    ExtensionRuleCache cache;
    Rule regexRule = makeRule(PathPattern::regex("\\.aws/"), Decision::deny());
    Rule exactRule = makeRule(PathPattern::glob("/etc/passwd"), Decision::deny());
    Rule globRule = makeRule(PathPattern::glob("/home/?/.netrc"), Decision::deny());
    log::LogCapture capture;
    pushRules(cache, {denySecrets, allowDocuments, regexRule, exactRule, globRule,
                      makeRule(PathPattern::any(), Decision::allow())});
    const std::vector<std::string> lines = capture.messages(category);
    EXPECT_TRUE(contains(lines, "Rule sync complete: 6 rules loaded"));
    EXPECT_TRUE(contains(lines, "Pattern types: exact=1, prefix=1, suffix=1, infix=0, glob=1, regex=1"));
}
