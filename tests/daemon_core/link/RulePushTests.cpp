// The rule push: what it reads and sends, the wait for a proxy on virtual
// time, and the faults it mends: synced means delivered whole and to the
// endpoint it was sent to, and pushes never overlap (a trigger during a push
// brings exactly one more).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "daemon/RulePush.hpp"
#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/SettingsRepository.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "foundation/coding/BinaryPlist.hpp"
#include "platform/log/LogCapture.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// Settings in memory; reads of the keys in `failing` throw, as a database
// that cannot be read does. Records the order of reads.
class MemorySettings final : public SettingsRepositoryProtocol {
public:
    // The key is recorded before the failure check, so a read that throws still shows in `reads`.
    // The tests compare that list with the exact reads a push makes, in order. A key with no
    // stored text gives nullopt.
    std::optional<std::string> storedValue(SettingKey key) override {
        reads.push_back(key);
        if (failing.contains(key)) throw std::runtime_error("disk I/O error");
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void storeValue(SettingKey key, const std::string& jsonText) override { values[key] = jsonText; }
    void remove(SettingKey key) override { values.erase(key); }
    std::map<SettingKey, std::string> allSettings() override { return values; }
    // There is never recovery information, and acknowledging recovery does nothing.
    std::optional<DatabaseRecoveryInfo> recoveryInfo() override { return std::nullopt; }
    void acknowledgeRecovery() override {}

    // JSON text per key, as `storeValue` writes it and the push reads it.
    std::map<SettingKey, std::string> values;
    // Keys whose reads throw, even when `values` holds text for them.
    std::set<SettingKey> failing;
    // Every read in call order, including reads that threw, so a test can tell whether reading
    // stopped at a failure.
    std::vector<SettingKey> reads;
};

// Proxies that exist from a chosen look at the list on, for an extension
// that is registered all along; in-process, so each push settles as soon as
// the push lets go of them. Records when each look happened.
class ScriptedExtensions final : public ExtensionProxyProvider {
public:
    // The executor is held by reference, so it must outlive this object; `looks` takes its times
    // from it.
    explicit ScriptedExtensions(ManualExecutor& clock) : clock_(clock) {}

    // Each call first records the virtual time, then gives an empty list until the number of looks
    // reaches `availableFromLook`. With availableFromLook = 3, looks 1 and 2 return nothing and
    // look 3 returns the proxy. With the default of 1, the first look already has it. The failure
    // handler is ignored.
    std::vector<ExtensionProxy> currentProxies(FailureHandler) override {
        looks.push_back(clock_.now());
        if (static_cast<int>(looks.size()) < availableFromLook) return {};
        // Generation 7 is what the tests expect in `synced`, which shows that the push marks the
        // generation of the proxy it sent to.
        return {ExtensionProxy{.proxy = extension, .generation = 7}};
    }
    // The push reads this as the number of registered extensions: 0 makes it give up after one
    // look, and any other value makes it wait and retry.
    std::int64_t connectionCount() const override { return connections; }
    void markSynced(std::uint64_t generation) override { synced.push_back(generation); }

    // One-based look from which a proxy is returned; a value above the number of looks the push
    // makes means a proxy never comes.
    int availableFromLook = 1;
    std::int64_t connections = 1;
    // Records every message the push sends; tests read it through `lines()`, `pushLines()` and
    // `chunks()`.
    std::shared_ptr<RecordingExtension> extension = std::make_shared<RecordingExtension>();
    std::vector<ManualExecutor::TimePoint> looks;
    // Generations passed to `markSynced`, one per push that the push counted as delivered.
    std::vector<std::uint64_t> synced;

private:
    ManualExecutor& clock_;
};

// `executor`, `sleeper` and `io` come from the link fixture. The push runs on that virtual clock,
// so waits pass only when a test advances it.
class RulePushTest : public ::testing::Test, public ExtensionLinkFixture {
protected:
    // The rule source is a lambda that reads `rules` and `rulesFail` each time it is called.
    // Changing either after the push is created affects the later pushes. A null store falls back
    // to the fixture's `settings`.
    std::shared_ptr<RulePush> makePush(std::shared_ptr<ExtensionProxyProvider> extensions,
                                       std::shared_ptr<SettingsRepositoryProtocol> store = nullptr) {
        return RulePush::create([this] { return currentRules(); }, store ? store : settings, std::move(extensions),
                                executor, sleeper);
    }
    // Throwing here stands in for a rule set that cannot be built; a push must then end before
    // reading any setting.
    std::vector<Rule> currentRules() {
        if (rulesFail) throw std::runtime_error("path_rules cannot be read");
        return rules;
    }
    // Only messages logged under the "daemon" category count as the push's log.
    std::vector<std::string> pushLog() const { return capture.messages("daemon"); }
    bool logged(const std::string& line) const {
        const auto lines = pushLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    log::LogCapture capture;
    // Three rules fit in one chunk and give the "Pushed 3 rules" lines that the tests expect.
    std::vector<Rule> rules = makeTestRules(3);
    bool rulesFail = false;
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    // `executor` belongs to a base class, and base classes are built before members, so it already
    // exists when this member is built.
    std::shared_ptr<ScriptedExtensions> scripted = std::make_shared<ScriptedExtensions>(executor);
};

// MARK: - What a push reads and sends

TEST_F(RulePushTest, SendsTheSettingsAsReadOrTheirDefaults) {
    // The third case leaves the default handling unstored, gives the signed handling a text that
    // names no handling, and gives the pause flag a non-boolean. The push falls back to
    // pending_allow, pending_allow, pending_block and paused 0, the same output as with nothing
    // stored.
    const struct Case {
        const char* name;
        std::map<SettingKey, std::string> stored;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing stored", {}, {"paused 0", "handling pending_allow pending_allow pending_block"}},
        {"every setting stored",
         {{SettingKey::defaultHandling, "\"allow\""},
          {SettingKey::signedDefaultHandling, "\"block\""},
          {SettingKey::untrustedDefaultHandling, "\"pending_allow\""},
          {SettingKey::isProtectionPaused, "true"}},
         {"paused 1", "handling allow block pending_allow"}},
        {"a value that names no handling",
         {{SettingKey::signedDefaultHandling, "\"sometimes\""}, {SettingKey::isProtectionPaused, "\"yes\""}},
         {"paused 0", "handling pending_allow pending_allow pending_block"}},
    };
    // Each case gets its own provider and store so that records do not carry over. The executor
    // and the rules are shared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto extensions = std::make_shared<ScriptedExtensions>(executor);
        auto store = std::make_shared<MemorySettings>();
        store->values = c.stored;
        const auto push = makePush(extensions, store);
        push->run();
        // The checks wait until the executor has run everything the push queued.
        executor.runUntilIdle();
        auto expected = c.expected;
        // Every case ends with the same single chunk and completion, because the rule set never
        // changes.
        expected.insert(expected.end(), {"chunk 0/1", "complete"});
        EXPECT_EQ(extensions->extension->lines(), expected);
        EXPECT_EQ(bplist::decode<std::vector<Rule>>(extensions->extension->chunks().at(0)), rules);
        EXPECT_EQ(extensions->synced, std::vector<std::uint64_t>{7});
        // All four settings are read exactly once each, in this order, whatever they hold.
        EXPECT_EQ(store->reads, (std::vector<SettingKey>{SettingKey::defaultHandling, SettingKey::signedDefaultHandling,
                                                          SettingKey::untrustedDefaultHandling,
                                                          SettingKey::isProtectionPaused}));
    }
}

// This uses a file-backed repository instead of the in-memory one. The two keys left unset come
// out as the defaults pending_allow and pending_block.
TEST_F(RulePushTest, ReadsStoredSettingsFromTheDatabase) {
    testsupport::FileDatabase database;
    auto store = std::make_shared<SettingsRepository>(database.manager);
    store->set(SettingKey::defaultHandling, DefaultHandling::block);
    store->set(SettingKey::isProtectionPaused, true);
    const auto push = makePush(scripted, store);
    push->run();
    executor.runUntilIdle();
    EXPECT_EQ(scripted->extension->pushLines().at(0), "paused 1");
    EXPECT_EQ(scripted->extension->pushLines().at(1), "handling block pending_allow pending_block");
}

TEST_F(RulePushTest, AFailureBeforeSendingEndsThePushWithNothingSent) {
    // In the first case `reads` stays empty, so the rule set is built before any setting is read.
    // In the second case reading stops at the failing signed handling, and the untrusted handling
    // and pause flag are never read.
    const struct Case {
        const char* name;
        bool rulesFail;
        std::set<SettingKey> failing;
        std::vector<SettingKey> reads;
    } cases[] = {
        {"the rule set cannot be built", true, {}, {}},
        {"the signed handling cannot be read",
         false,
         {SettingKey::signedDefaultHandling},
         {SettingKey::defaultHandling, SettingKey::signedDefaultHandling}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto extensions = std::make_shared<ScriptedExtensions>(executor);
        auto store = std::make_shared<MemorySettings>();
        store->failing = c.failing;
        rulesFail = c.rulesFail;
        // The capture and `rulesFail` are fixture state shared by the cases, so they are reset
        // here; each case must log exactly one line.
        capture.clear();
        const auto push = makePush(extensions, store);
        push->run();
        executor.runUntilIdle();
        EXPECT_TRUE(extensions->extension->lines().empty());
        EXPECT_TRUE(extensions->synced.empty());
        EXPECT_EQ(store->reads, c.reads) << "a setting was read after the failure";
        ASSERT_EQ(pushLog().size(), 1u);
        // `rfind(prefix, 0) == 0` is true only when the line starts with the prefix.
        EXPECT_EQ(pushLog().front().rfind("Failed to push rules: ", 0), 0u) << pushLog().front();
    }
}

// Unlike a failing handling read, which ends the push, a pause flag that cannot be read is sent as
// 0. The push still completes and marks the proxy synced, even though "true" is stored.
TEST_F(RulePushTest, AnUnreadablePauseFlagCountsAsNotPaused) {
    settings->values[SettingKey::isProtectionPaused] = "true";
    settings->failing = {SettingKey::isProtectionPaused};
    const auto push = makePush(scripted);
    push->run();
    executor.runUntilIdle();
    EXPECT_EQ(scripted->extension->pushLines().at(0), "paused 0");
    EXPECT_EQ(scripted->synced, std::vector<std::uint64_t>{7});
}

// MARK: - Waiting for a proxy

TEST_F(RulePushTest, WithNoExtensionRegisteredNothingWaitsAndNothingIsMarked) {
    // No proxy and no connections: the push looks once, schedules no delayed retry and reports 0
    // extensions without marking anything.
    scripted->availableFromLook = 100;
    scripted->connections = 0;
    const auto push = makePush(scripted);
    push->run();
    executor.runUntilIdle();
    EXPECT_EQ(scripted->looks.size(), 1u);
    EXPECT_EQ(executor.delayedCount(), 0u);
    EXPECT_TRUE(scripted->synced.empty());
    EXPECT_EQ(pushLog(), std::vector<std::string>{"Pushed 3 rules to 0 extension(s)"});
}

// Looks come at 0, 250, 750 and 1500 ms, waits of 250, 500 and 750 ms. At 1499 ms only three looks
// have happened, and one more millisecond brings the fourth. After that the push gives up, sends
// nothing and logs the attempts out of 4.
TEST_F(RulePushTest, AProxyThatNeverComesIsAwaitedThreeTimesThenGivenUp) {
    scripted->availableFromLook = 100;
    const auto start = executor.now();
    const auto push = makePush(scripted);
    push->run();
    executor.runUntilIdle();
    executor.advance(1499ms);
    EXPECT_EQ(scripted->looks.size(), 3u) << "the last look comes 1.5 s after the first";
    executor.advance(1ms);
    EXPECT_EQ(scripted->looks,
              (std::vector<ManualExecutor::TimePoint>{start, start + 250ms, start + 750ms, start + 1500ms}));
    EXPECT_TRUE(scripted->extension->lines().empty());
    EXPECT_TRUE(scripted->synced.empty());
    EXPECT_EQ(pushLog(), (std::vector<std::string>{"Rule push: 0 proxies, 1 conn(s), retrying (1/4)",
                                                   "Rule push: 0 proxies, 1 conn(s), retrying (2/4)",
                                                   "Rule push: 0 proxies, 1 conn(s), retrying (3/4)",
                                                   "Rule push: extensions connected but no proxies after 4 attempts",
                                                   "Pushed 3 rules to 0 extension(s)"}));
}

TEST_F(RulePushTest, AProxyThatComesDuringTheSecondWaitGetsThePush) {
    // The third look, at 750 ms, is the first to get a proxy, so only two retry lines are logged
    // before the push succeeds.
    scripted->availableFromLook = 3;
    const auto push = makePush(scripted);
    push->run();
    executor.runUntilIdle();
    executor.advance(750ms);
    EXPECT_EQ(scripted->looks.size(), 3u);
    EXPECT_EQ(scripted->extension->pushLines().back(), "complete");
    EXPECT_EQ(scripted->synced, std::vector<std::uint64_t>{7});
    EXPECT_EQ(pushLog(), (std::vector<std::string>{"Rule push: 0 proxies, 1 conn(s), retrying (1/4)",
                                                   "Rule push: 0 proxies, 1 conn(s), retrying (2/4)",
                                                   "Pushed 3 rules to 1 extension(s)"}));
}

// Cancelling at 100 ms falls inside the first 250 ms wait. After that, a run with a proxy
// available makes no new look and sends nothing over 5 s.
TEST_F(RulePushTest, CancellingEndsAWaitWithNothingSentAndIgnoresLaterRuns) {
    scripted->availableFromLook = 100;
    auto push = makePush(scripted);
    push->run();
    executor.runUntilIdle();
    executor.advance(100ms);
    push->cancel();
    executor.runUntilIdle();
    EXPECT_EQ(pushLog().back(), "Failed to push rules: The operation was cancelled.");
    scripted->availableFromLook = 1;
    push->run();
    executor.advance(5s);
    EXPECT_TRUE(scripted->extension->lines().empty());
    EXPECT_EQ(scripted->looks.size(), 1u);
}

// MARK: - Over a real socket to an extension endpoint

class RulePushLinkTest : public RulePushTest {
protected:
    // The health monitor serves as the push's proxy provider, over sockets on the fixture's `io`;
    // `limits` sets the connection's queue limits.
    std::shared_ptr<ExtensionHealthMonitor> makeMonitor(IpcConnectionLimits limits = {}) {
        return ExtensionHealthMonitor::create(connectorOn(io, limits), executor, sleeper);
    }
    // Sequences of the pushes the extension received, split at each "complete".
    static std::vector<std::vector<std::string>> pushesIn(const std::vector<std::string>& lines) {
        // Starts with one open group, appends each line to it and opens a new group after each
        // "complete". The final pop drops the open group: it is empty when the last line was
        // "complete", otherwise it holds the lines of an unfinished push. For example, {a,
        // complete, b} gives [[a, complete]].
        std::vector<std::vector<std::string>> pushes(1);
        for (const auto& line : lines) {
            pushes.back().push_back(line);
            if (line == "complete") pushes.emplace_back();
        }
        pushes.pop_back();
        return pushes;
    }

    // Two endpoints on the same `io`, so one extension can register and then register again.
    InProcessEndpoint first{io};
    InProcessEndpoint second{io};
};

TEST_F(RulePushLinkTest, TheExtensionReceivesTheWholeSequenceAndIsSyncedOnceItIsWritten) {
    auto monitor = makeMonitor();
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    const auto push = makePush(monitor);
    push->run();
    // Synced status is awaited before the "complete" line, which is consistent with the test's
    // name: the status follows the writes.
    ASSERT_TRUE(runUntil([&] { return monitor->syncStatus() == ExtensionSyncStatus::synced; }));
    ASSERT_TRUE(runUntil([&] { return first.received().count("complete") == 1; }));
    const auto lines = first.received().lines();
    // The identity line is the first line received, and `pushLines()` leaves it out, as the next
    // comparison shows.
    EXPECT_EQ(lines.front().rfind("identity ", 0), 0u) << "the daemon's identity comes first";
    EXPECT_EQ(first.received().pushLines(),
              (std::vector<std::string>{"paused 0", "handling pending_allow pending_allow pending_block", "chunk 0/1",
                                        "complete"}));
    EXPECT_EQ(bplist::decode<std::vector<Rule>>(first.received().chunks().at(0)), rules);
    EXPECT_TRUE(logged("Pushed 3 rules to 1 extension(s)"));
}

TEST_F(RulePushLinkTest, APushThatLostAMessageLeavesTheExtensionUnsynced) {
    // Room for the small messages, not for a chunk: the chunk is dropped
    // with queueFull while the connection itself stays up.
    IpcConnectionLimits limits;
    limits.maxQueuedBytes = 1024;
    auto monitor = makeMonitor(limits);
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    // Waits until the endpoint has received a line, so the connection is established before the
    // push starts.
    ASSERT_TRUE(runUntil([&] { return !first.received().lines().empty(); }));
    const auto push = makePush(monitor);
    push->run();
    ASSERT_TRUE(runUntil([&] { return first.received().count("complete") == 1; }));
    settle();
    EXPECT_EQ(first.received().count("chunk 0/1"), 0u) << "the test needs the chunk to be dropped";
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::connected)
        << "marked synced although the rules never reached the extension";
    const auto lines = pushLog();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Rule push did not reach the extension whole: ", 0) == 0;
    }));
    // One connection remains, so the dropped chunk left the connection up and only the sync status
    // shows the loss.
    EXPECT_EQ(monitor->connectionCount(), 1);
}

TEST_F(RulePushLinkTest, APushOvertakenByANewRegistrationDoesNotMarkTheNewEndpoint) {
    auto monitor = makeMonitor();
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    auto push = makePush(monitor);
    push->run();
    executor.runUntilIdle();
    // The first endpoint has the whole push; before the daemon has taken
    // note that it was written, the extension registers again.
    ASSERT_TRUE(runSocketsUntil([&] { return first.received().count("complete") == 1; }));
    ASSERT_TRUE(monitor->registerEndpoint(second.endpoint()));
    settle();
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::connected)
        << "the new endpoint was marked synced by a push it never received";
    EXPECT_TRUE(second.received().pushLines().empty());

    // Its own push (the registration's trigger) marks it.
    push->run();
    ASSERT_TRUE(runUntil([&] { return monitor->syncStatus() == ExtensionSyncStatus::synced; }));
    EXPECT_EQ(second.received().count("complete"), 1u);
}

TEST_F(RulePushLinkTest, TriggersDuringAPushBringExactlyOneMorePushWithTheRulesOfThen) {
    auto monitor = makeMonitor();
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    auto push = makePush(monitor);
    push->run();
    executor.runUntilIdle(); // the first push is out, waiting for its writes
    // The rules change before the three triggers, so the one extra push must carry the five rules
    // in force when it runs, not the three of the first push.
    const auto later = makeTestRules(5);
    rules = later;
    push->run();
    push->run();
    push->run();
    ASSERT_TRUE(runUntil([&] { return first.received().count("complete") == 2; }));
    settle();
    const auto pushes = pushesIn(first.received().pushLines());
    ASSERT_EQ(pushes.size(), 2u) << "three triggers during a push made more than one push";
    for (const auto& sequence : pushes) {
        EXPECT_EQ(sequence, (std::vector<std::string>{"paused 0", "handling pending_allow pending_allow pending_block",
                                                      "chunk 0/1", "complete"}));
    }
    // Chunk 1 is the chunk of the second push; five rules still fit in one chunk.
    EXPECT_EQ(bplist::decode<std::vector<Rule>>(first.received().chunks().at(1)), later);
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::synced);

    // Once idle, a trigger pushes again at once.
    push->run();
    ASSERT_TRUE(runUntil([&] { return first.received().count("complete") == 3; }));
}

} // namespace
