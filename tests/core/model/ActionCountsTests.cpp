/*
 * ActionCounts keeps a read and a write counter. add sums both fields, total adds them, and unit
 * turns one operation into a single count, with any counted as a read. JSON needs both keys, and
 * negative and largest 64-bit values survive a round trip.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/ActionCounts.hpp"

using namespace pellmark;

TEST(ActionCountsTests, AddTotalAndUnit) {
    ActionCounts counts{1, 0};
    counts.add(ActionCounts{2, 1});
    EXPECT_EQ(counts, (ActionCounts{3, 1}));
    EXPECT_EQ(counts.total(), 4);

    EXPECT_EQ(unit(FileOperation::any), (ActionCounts{1, 0}));
    EXPECT_EQ(unit(FileOperation::read), (ActionCounts{1, 0}));
    EXPECT_EQ(unit(FileOperation::write), (ActionCounts{0, 1}));
}

TEST(ActionCountsTests, BothCountersAreRequired) {
    EXPECT_EQ(json::encode(ActionCounts{3, 0}), R"({"reads":3,"writes":0})");
    pellmark::testing::expectRoundTrip(ActionCounts{-1, 9223372036854775807});
    pellmark::testing::expectDecodingFailures<ActionCounts>({
        {R"({"reads":1})", DecodingError::Kind::keyNotFound, {}, "No value associated with key \"writes\"."},
    });
}
