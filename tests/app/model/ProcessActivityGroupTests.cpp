/*
 * Checks ProcessActivityGroup on its own, with events built by makeEvent: how construction orders
 * events, and whether the counters kept across appendEvents, prependEvents and removeEvents match
 * a group built fresh from the same events. It also covers the monitoring-only texts for events
 * from a paused source, how predominantDecision breaks ties, the per-row summary texts, and which
 * fields equality ignores. Each test builds its own group, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include "app/activity/ProcessActivityGroup.hpp"
#include "app/model/ActivityEventFactory.hpp"

using namespace pellmark;
using pellmark::apptest::deferredAllow;
using pellmark::apptest::deferredDeny;
using pellmark::apptest::makeEvent;

namespace {

// Events given this source are the ones the monitoring-only summaries and isMonitoringOnly count
// in the tests below.
const DecisionSource paused = DecisionSource::protectionPaused();

TEST(ProcessActivityGroupTest, EmptyGroupHasNeutralCountersAndTexts) {
    // With no events, every optional text stays empty and predominantDecision falls back to
    // deferredAllow rather than to a real decision.
    const ProcessActivityGroup group("/usr/bin/cat", {});
    EXPECT_EQ(group.eventCount(), 0);
    EXPECT_FALSE(group.latestTimestamp());
    EXPECT_EQ(group.predominantDecision(), deferredAllow);
    EXPECT_FALSE(group.isExpandable());
    EXPECT_EQ(group.latestEvent(), nullptr);
    EXPECT_EQ(group.operationSummary(), "0 operations");
    EXPECT_FALSE(group.monitoringOnlySummary());
    EXPECT_FALSE(group.decisionSummary());
    EXPECT_FALSE(group.isDefaultRuleOnly() || group.isGlobalRuleOnly() || group.isMonitoringOnly());
}

// b and c share timestamp 2, so the expected order b, c, a shows a descending sort that keeps tied
// events in the order they were given.
TEST(ProcessActivityGroupTest, CreationSortsNewestFirstAndKeepsTiesInGivenOrder) {
    const auto a = makeEvent("/p", "/a", 1);
    const auto b = makeEvent("/p", "/b", 2);
    const auto c = makeEvent("/p", "/c", 2);
    const ProcessActivityGroup group("/p", {a, b, c});
    ASSERT_EQ(group.events().size(), 3u);
    EXPECT_EQ(group.events()[0].id, b.id);
    EXPECT_EQ(group.events()[1].id, c.id);
    EXPECT_EQ(group.events()[2].id, a.id);
}

TEST(ProcessActivityGroupTest, IncrementalCountersMatchAFullCount) {
    // The mix of real and deferred decisions, event types and paused sources exercises every
    // counter the incremental paths keep.
    ProcessActivityGroup group("/p", {makeEvent("/p", "/x", 10, Decision::deny(), ESEventType::authOpen, paused)});
    group.appendEvents({makeEvent("/p", "/y", 5, deferredDeny, ESEventType::notifyWrite, paused),
                        makeEvent("/p", "/z", 4, Decision::allow())});
    group.prependEvents({makeEvent("/p", "/w", 20, deferredAllow), makeEvent("/p", "/v", 15, Decision::allow())});
    // Rebuilding from the group's own events under another path gives the reference full count, so
    // the path evidently plays no part in the counters.
    ProcessActivityGroup recount("/q", group.events());
    EXPECT_EQ(group.decisionBreakdown(), recount.decisionBreakdown());
    EXPECT_EQ(group.readCount(), recount.readCount());
    EXPECT_EQ(group.writeCount(), recount.writeCount());
    EXPECT_EQ(group.latestTimestamp(), recount.latestTimestamp());
    EXPECT_EQ(group.monitoringOnlySummary(), recount.monitoringOnlySummary());
    EXPECT_EQ(group.predominantDecision(), recount.predominantDecision());
}

// Timestamps fall from 10 to 8, so the appended event lands behind the first two and the whole
// group stays paused.
TEST(ProcessActivityGroupTest, PausedRunGrowsAcrossPrependsAndAppends) {
    ProcessActivityGroup group("/p", {makeEvent("/p", "/a", 10, Decision::allow(), ESEventType::authOpen, paused),
                                      makeEvent("/p", "/b", 9, Decision::allow(), ESEventType::authOpen, paused)});
    group.appendEvents({makeEvent("/p", "/c", 8, Decision::allow(), ESEventType::authOpen, paused)});
    EXPECT_EQ(group.monitoringOnlySummary(), "Monitoring only");
    group.prependEvents({makeEvent("/p", "/d", 11, Decision::allow(), ESEventType::authOpen, paused),
                         makeEvent("/p", "/e", 11, Decision::allow(), ESEventType::authOpen, paused)});
    EXPECT_TRUE(group.isMonitoringOnly());
    // f is paused and g has the default source, so the group is no longer wholly paused and the
    // text changes to the counted "+1" form.
    group.prependEvents({makeEvent("/p", "/f", 12, Decision::allow(), ESEventType::authOpen, paused),
                         makeEvent("/p", "/g", 12, Decision::allow())});
    EXPECT_EQ(group.monitoringOnlySummary(), "+1 monitoring only");
}

// One row of the table: how many events of each decision kind to build, and the decision expected
// to win.
struct PredominantCase {
    int allowed, blocked, pendingAllow, pendingDeny;
    Decision expected;
};

TEST(ProcessActivityGroupTest, PredominantDecisionTakesTheLargestCountAndBreaksTiesTowardsDenial) {
    // A 2 to 2 tie goes to the denying side in both the real and the deferred pair, while a 3 to 1
    // majority wins outright.
    const PredominantCase cases[] = {
        {2, 2, 0, 0, Decision::deny()},
        {0, 0, 2, 2, deferredDeny},
        {3, 1, 0, 0, Decision::allow()},
        {0, 0, 3, 1, deferredAllow},
    };
    for (const auto& c : cases) {
        std::vector<ActivityEvent> events;
        // Timestamps repeat across the four loops, so the result can depend only on the counts,
        // not on the order of the events.
        for (int i = 0; i < c.allowed; ++i) events.push_back(makeEvent("/p", "/a", i, Decision::allow()));
        for (int i = 0; i < c.blocked; ++i) events.push_back(makeEvent("/p", "/a", i, Decision::deny()));
        for (int i = 0; i < c.pendingAllow; ++i) events.push_back(makeEvent("/p", "/a", i, deferredAllow));
        for (int i = 0; i < c.pendingDeny; ++i) events.push_back(makeEvent("/p", "/a", i, deferredDeny));
        EXPECT_EQ(ProcessActivityGroup("/p", events).predominantDecision(), c.expected);
    }
}

TEST(ProcessActivityGroupTest, TextsOfARow) {
    // The default event type counts as a read and authUnlink as a write, which gives "4 reads, 1
    // write"; the single deferredDeny gives "+1 blocked".
    ProcessActivityGroup group("/p", {makeEvent("/p", "/a", 1, deferredAllow), makeEvent("/p", "/a", 2, deferredAllow),
                                      makeEvent("/p", "/a", 3, deferredAllow), makeEvent("/p", "/a", 4, deferredDeny),
                                      makeEvent("/p", "/a", 5, Decision::allow(), ESEventType::authUnlink)});
    EXPECT_EQ(group.operationSummary(), "4 reads, 1 write");
    EXPECT_EQ(group.decisionSummary(), "+1 blocked");
    // Once pendingDecision is set, the decision summary disappears and displayDecision reports the
    // pending decision instead of the counted one.
    group.pendingDecision = Decision::deny();
    EXPECT_FALSE(group.decisionSummary());
    EXPECT_EQ(group.displayDecision(), Decision::deny());
}

TEST(ProcessActivityGroupTest, RemovingEventsCountsTheRestAfresh) {
    const auto old = makeEvent("/p", "/a", 1, Decision::deny());
    ProcessActivityGroup group("/p", {old, makeEvent("/p", "/b", 2, Decision::allow())});
    // removeEvents returns how many events it dropped; hasBlockedEvents then turns false because
    // the only deny event is gone.
    EXPECT_EQ(group.removeEvents({old.id}), 1u);
    EXPECT_EQ(group.eventCount(), 1);
    EXPECT_FALSE(group.hasBlockedEvents());
    EXPECT_EQ(group.events().size(), 1u);
}

TEST(ProcessActivityGroupTest, EqualityIgnoresTheStamp) {
    const auto e = makeEvent("/p", "/a", 1);
    ProcessActivityGroup a("/p", {e});
    const ProcessActivityGroup b("/p", {e});
    // Only a's pendingDecision differs, yet the groups compare equal, so equality leaves that
    // field out.
    a.pendingDecision = Decision::deny();
    EXPECT_EQ(a, b);
}

} // namespace
