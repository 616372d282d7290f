/*
 * Checks SyncState, the rule-sync status with syncing, synced, failed and awaiting cases. The
 * tests cover which states fail open, which report rules, their status text and their equality.
 * They also check that RuleSyncError values compare by case and by carried values.
 */
#include <gtest/gtest.h>

#include "core/model/RuleSyncError.hpp"
#include "core/model/SyncState.hpp"

using namespace pellmark;

namespace {

const ContinuousClock::time_point instant{std::chrono::seconds(42)};

} // namespace

TEST(SyncStateTests, FlagsAndDescriptions) {
    struct Case {
        SyncState state;
        bool failOpen;
        bool hasRules;
        const char* description;
    };
    // Only failed and awaiting states fail open. hasRules is true only for synced with a non-zero
    // count, so synced with 0 rules is false. Counts are printed as given, even when negative.
    const std::vector<Case> cases = {
        {SyncState::syncing(3, 7), false, false, "syncing (3/7 chunks)"},
        {SyncState::syncing(0, 0), false, false, "syncing (0/0 chunks)"},
        {SyncState::syncing(-1, 12345678), false, false, "syncing (-1/12345678 chunks)"},
        {SyncState::synced(0, instant), false, false, "synced (0 rules)"},
        {SyncState::synced(1500, instant), false, true, "synced (1500 rules)"},
        {SyncState::failed("bad chunk", instant), true, false, "failed: bad chunk"},
        {SyncState::failed("", instant), true, false, "failed: "},
        {SyncState::awaitingSync(), true, false, "awaiting initial sync"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.shouldFailOpen(), c.failOpen) << c.description;
        EXPECT_EQ(c.state.hasRules(), c.hasRules) << c.description;
        EXPECT_EQ(c.state.statusDescription(), c.description);
    }
    // A default-constructed state equals awaitingSync.
    EXPECT_EQ(SyncState(), SyncState::awaitingSync());
}

TEST(SyncStateTests, EqualityComparesCaseAndEveryCarriedValue) {
    // Being one nanosecond apart is enough to make two synced states unequal. Failure text
    // compares case-sensitively, and syncing's two counts are ordered.
    const auto later = instant + std::chrono::nanoseconds(1);
    EXPECT_EQ(SyncState::synced(5, instant), SyncState::synced(5, instant));
    EXPECT_NE(SyncState::synced(5, instant), SyncState::synced(5, later));
    EXPECT_NE(SyncState::synced(5, instant), SyncState::synced(6, instant));
    EXPECT_NE(SyncState::failed("a", instant), SyncState::failed("A", instant));
    EXPECT_NE(SyncState::syncing(1, 2), SyncState::syncing(2, 1));

    using E = RuleSyncError;
    EXPECT_EQ(E(E::MissingChunks{1, 2}), E(E::MissingChunks{1, 2}));
    EXPECT_NE(E(E::MissingChunks{1, 2}), E(E::ChunkIndexOutOfBounds{1, 2}));
    EXPECT_NE(E(E::InvalidPlistData{0, "x"}), E(E::InvalidPlistData{0, "y"}));
}
