/*
 * Tests graphemeClusters, which splits UTF-8 text into views of user-perceived characters, and
 * isGraphemeBoundary, which tells whether a byte offset lies between two of them. Offset 0 and the
 * text's length both count as boundaries.
 */
#include <gtest/gtest.h>

#include "core/text/GraphemeClusters.hpp"

using namespace pellmark;

TEST(GraphemeClustersTests, SplitsUserPerceivedCharacters) {
    using Clusters = std::vector<std::string_view>;
    EXPECT_EQ(graphemeClusters(""), Clusters{});
    EXPECT_EQ(graphemeClusters("a/b"), (Clusters{"a", "/", "b"}));
    EXPECT_EQ(graphemeClusters("e\xCC\x81x"), (Clusters{"e\xCC\x81", "x"}));
    EXPECT_EQ(graphemeClusters("\r\n*"), (Clusters{"\r\n", "*"}));
    // A flag is two regional indicators, one character.
    EXPECT_EQ(graphemeClusters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), (Clusters{"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"}));
}

TEST(GraphemeClustersTests, Boundaries) {
    EXPECT_TRUE(isGraphemeBoundary("ab", 0));
    EXPECT_TRUE(isGraphemeBoundary("ab", 1));
    EXPECT_TRUE(isGraphemeBoundary("ab", 2));
    EXPECT_FALSE(isGraphemeBoundary("\r\n", 1));
    EXPECT_FALSE(isGraphemeBoundary("e\xCC\x81", 1));
    EXPECT_TRUE(isGraphemeBoundary("\xC3\xA9x", 2));
    // Offset 4 falls between the flag's two four-byte sequences, which is inside one character.
    EXPECT_FALSE(isGraphemeBoundary("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 4));
}
