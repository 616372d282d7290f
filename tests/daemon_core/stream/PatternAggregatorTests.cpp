/*
 * These tests cover PatternAggregator, which groups recorded ActivityEvents by process into
 * AccessPattern summaries: a path glob, read and write counts, an event count, up to five sample
 * paths, first and last seen, and the signing identity. Groups leave the aggregator in one of
 * three ways. flush() hands them to the PatternsReady callback, one call per process.
 * takePatterns() returns them directly. Or a flush loop started on an executor flushes once per
 * window.
 */
#include <gtest/gtest.h>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/stream/PatternAggregator.hpp"

namespace pellmark {
namespace {

using testsupport::EventSpec;
using testsupport::makeEvent;

// By default this is an open event at a fixed time, so each test changes only the fields it is
// about.
ActivityEvent touch(std::string process, std::string target, ESEventType type = ESEventType::authOpen,
                    double unixSeconds = 1741600000) {
    EventSpec spec;
    spec.processPath = std::move(process);
    spec.targetPath = std::move(target);
    spec.type = type;
    spec.unixSeconds = unixSeconds;
    return makeEvent(spec);
}

// Keeps each callback call's patterns in order, so tests can count calls and inspect each one.
struct Reports {
    std::vector<std::vector<AccessPattern>> calls;
    PatternAggregator::PatternsReady callback() {
        return [this](std::vector<AccessPattern> patterns) { calls.push_back(std::move(patterns)); };
    }
};

TEST(PatternAggregatorTests, OneOpenMakesOnePattern) {
    Reports reports;
    auto aggregator = std::make_shared<PatternAggregator>(std::chrono::milliseconds(50), reports.callback());
    const ActivityEvent event = touch("/bin/p", "/data/keys/a");
    aggregator->record(event);
    aggregator->flush();
    ASSERT_EQ(reports.calls.size(), 1u);
    ASSERT_EQ(reports.calls[0].size(), 1u);
    const AccessPattern& pattern = reports.calls[0][0];
    EXPECT_EQ(pattern.processPath, "/bin/p");
    EXPECT_EQ(pattern.pathGlob, "/data/keys/a");
    EXPECT_EQ(pattern.actionCounts.reads, 1);
    EXPECT_EQ(pattern.actionCounts.writes, 0);
    EXPECT_EQ(pattern.eventCount, 1);
    EXPECT_EQ(pattern.samplePaths, (std::vector<std::string>{"/data/keys/a"}));
    EXPECT_EQ(pattern.firstSeen, event.timestamp);
    EXPECT_EQ(pattern.lastSeen, event.timestamp);
    aggregator->flush();
    // A flush with no group pending does not call the callback.
    EXPECT_EQ(reports.calls.size(), 1u) << "nothing pending, nothing called";
}

TEST(PatternAggregatorTests, GlobSamplesAndCountsFollowThePaths) {
    struct Case {
        std::vector<std::string> paths;
        std::string glob;
    };
    const Case cases[] = {
        {{"/d/k/1", "/d/k/2", "/d/k/3", "/d/k/4", "/d/k/5", "/d/k/6", "/d/k/7"}, "/d/k/*"},
        {{"/d/k/a", "/d/k/a"}, "/d/k/a"},
        {{"/d/k/a", "/d/k/sub/b"}, "/d/k/**"},
        {{"/d/a", "/srv/b"}, "/**"},
        {{"", "/d/a"}, ""},
    };
    for (const Case& c : cases) {
        // takePatterns returns the groups directly, so no callback is given.
        auto aggregator = std::make_shared<PatternAggregator>(std::chrono::milliseconds(50), nullptr);
        for (const auto& path : c.paths) aggregator->record(touch("/bin/p", path));
        const auto patterns = aggregator->takePatterns();
        ASSERT_EQ(patterns.size(), 1u);
        EXPECT_EQ(patterns[0].pathGlob, c.glob);
        EXPECT_EQ(patterns[0].eventCount, static_cast<std::int64_t>(c.paths.size()));
        // Samples keep the first paths in record order, duplicates included, capped at five. For
        // example, seven paths keep the first five, and the repeated "/d/k/a" case keeps both
        // copies.
        const std::size_t samples = std::min<std::size_t>(5, c.paths.size());
        EXPECT_EQ(patterns[0].samplePaths, std::vector<std::string>(c.paths.begin(), c.paths.begin() + samples));
    }
}

TEST(PatternAggregatorTests, WritesIdentityAndTimesFollowTheFirstAndLastEvent) {
    auto aggregator = std::make_shared<PatternAggregator>(std::chrono::milliseconds(50), nullptr);
    EventSpec bare;
    bare.processPath = "/bin/p";
    // The first event carries no process info. The later signed events do not fill in the group's
    // identity.
    bare.processInfo = std::nullopt;
    bare.unixSeconds = 200;
    aggregator->record(makeEvent(bare));
    EventSpec signedOne = bare;
    signedOne.processInfo = testsupport::signedBy("sig", "team");
    for (const ESEventType type : {ESEventType::authUnlink, ESEventType::authRename, ESEventType::authExec}) {
        signedOne.type = type;
        // The later events are stamped earlier than the first, at 100 against 200.
        signedOne.unixSeconds = 100; // earlier than the first
        aggregator->record(makeEvent(signedOne));
    }
    const auto patterns = aggregator->takePatterns();
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0].signingId, std::nullopt);
    EXPECT_EQ(patterns[0].teamId, std::nullopt);
    EXPECT_EQ(patterns[0].actionCounts.reads, 1);
    // The bare open counts as the single read. Unlink, rename and exec each count as a write.
    EXPECT_EQ(patterns[0].actionCounts.writes, 3);
    EXPECT_EQ(patterns[0].firstSeen, Date::fromUnix(200));
    // firstSeen and lastSeen follow record order, not the timestamps. So firstSeen is 200 and
    // lastSeen is 100 here.
    EXPECT_EQ(patterns[0].lastSeen, Date::fromUnix(100));
}

TEST(PatternAggregatorTests, LoopFlushesEachWindowOneCallbackPerProcess) {
    ManualExecutor executor;
    Reports reports;
    auto aggregator = std::make_shared<PatternAggregator>(std::chrono::milliseconds(50), reports.callback());
    aggregator->startFlushLoop(executor, testsupport::virtualSleep(executor));
    // A second start while the loop runs adds no loop. The checks below see two calls per window,
    // not four.
    aggregator->startFlushLoop(executor, testsupport::virtualSleep(executor));
    aggregator->record(touch("/bin/a", "/x"));
    aggregator->record(touch("/bin/b", "/y"));
    // At 49 ms the first 50 ms window has not ended, so nothing has been reported.
    executor.advance(std::chrono::milliseconds(49));
    EXPECT_TRUE(reports.calls.empty());
    executor.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(reports.calls.size(), 2u) << "one loop, one callback per process";
    EXPECT_EQ(reports.calls[0].size(), 1u);

    // After stop, a recorded event stays pending, and no call is made however far time advances.
    aggregator->stop();
    aggregator->record(touch("/bin/a", "/z"));
    executor.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(reports.calls.size(), 2u);
    // The restarted loop's first flush, 50 ms later, delivers the group recorded while stopped.
    aggregator->startFlushLoop(executor, testsupport::virtualSleep(executor));
    executor.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(reports.calls.size(), 3u) << "groups recorded while stopped go with the new loop's first flush";
    aggregator->stop();
    // The loop is stopped and pending executor tasks are run, so none outlives the executor.
    executor.runUntilIdle();
}

} // namespace
} // namespace pellmark
