/*
 * Checks the grapheme-cluster helpers on UTF-8: splitting text into user-perceived characters as
 * string views, testing byte offsets for boundaries, counting characters, and finding the byte
 * offset after the first or of the last N characters. Pure ASCII takes a shortcut past ICU, so its
 * split is cross-checked against ICU's. A count beyond the text's characters yields nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/GraphemeClusters.hpp"

using namespace pellmark;

TEST(GraphemeClustersTests, SplitsUserPerceivedCharacters) {
    using Clusters = std::vector<std::string_view>;
    EXPECT_EQ(graphemeClusters(""), Clusters{});
    EXPECT_EQ(graphemeClusters("a/b"), (Clusters{"a", "/", "b"}));
    // The combining acute stays in one cluster with the e before it.
    EXPECT_EQ(graphemeClusters("e\xCC\x81x"), (Clusters{"e\xCC\x81", "x"}));
    // CR LF forms a single cluster.
    EXPECT_EQ(graphemeClusters("\r\n*"), (Clusters{"\r\n", "*"}));
    // A flag is two regional indicators, one character.
    EXPECT_EQ(graphemeClusters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), (Clusters{"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"}));
}

TEST(GraphemeClustersTests, AsciiTextSplitsAsIcuSplitsIt) {
    // ASCII text takes a shortcut past ICU; with a non-ASCII letter after it
    // the same text goes through ICU, which must cut it the same way.
    std::string everyCharacter;
    // Every ASCII code point, control characters included.
    for (int c = 0; c < 0x80; ++c) everyCharacter += static_cast<char>(c);
    const std::string texts[] = {everyCharacter, "\r\n", "\n\r", "\r\r\n\n", "a\r\nb", "\r", "/a/*.pem", "\t\x7F\x01"};
    const std::string composedE = "\xC3\xA9";
    for (const std::string& text : texts) {
        // The trailing non-ASCII letter sends the whole text through ICU; it must come out as its
        // own last cluster, leaving the rest to compare with the shortcut.
        const std::string withLetter = text + composedE;
        std::vector<std::string_view> throughIcu = graphemeClusters(withLetter);
        ASSERT_FALSE(throughIcu.empty());
        EXPECT_EQ(throughIcu.back(), composedE);
        throughIcu.pop_back();
        const std::vector<std::string_view> shortcut = graphemeClusters(text);
        // Compared as strings because the two sets of views point into different buffers.
        EXPECT_EQ(std::vector<std::string>(shortcut.begin(), shortcut.end()),
                  std::vector<std::string>(throughIcu.begin(), throughIcu.end()))
            << text;
    }
}

TEST(GraphemeClustersTests, Boundaries) {
    EXPECT_TRUE(isGraphemeBoundary("ab", 0));
    EXPECT_TRUE(isGraphemeBoundary("ab", 1));
    EXPECT_TRUE(isGraphemeBoundary("ab", 2));
    // Offset 1 splits CR from LF, and offset 1 of the next text splits e from its accent.
    EXPECT_FALSE(isGraphemeBoundary("\r\n", 1));
    EXPECT_FALSE(isGraphemeBoundary("e\xCC\x81", 1));
    EXPECT_TRUE(isGraphemeBoundary("\xC3\xA9x", 2));
    // Offset 4 falls between the two regional indicators of one flag.
    EXPECT_FALSE(isGraphemeBoundary("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 4));
}

TEST(GraphemeClustersTests, CountsAndOffsetsInCharacters) {
    const std::string composedE = "\xC3\xA9";
    const std::string decomposedE = "e\xCC\x81";
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("a/b"), 3u);
    EXPECT_EQ(characterCount("a\r\nb"), 3u);
    EXPECT_EQ(characterCount(composedE + decomposedE), 2u);

    // Characters start at bytes 0, 1, 4 and 5, since e plus acute takes three bytes.
    const std::string text = "x" + decomposedE + "/y"; // 4 characters, 6 bytes
    // For count 2, the first two characters end at byte 4 and the last two start at 4; count 5
    // exceeds the 4 characters, so both give nullopt.
    const struct { std::size_t count; std::optional<std::size_t> after; std::optional<std::size_t> last; } cases[] = {
        {0, 0, 6}, {1, 1, 5}, {2, 4, 4}, {4, 6, 0}, {5, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offsetAfterCharacters(text, c.count), c.after) << c.count;
        EXPECT_EQ(offsetOfLastCharacters(text, c.count), c.last) << c.count;
    }
    // Empty text has no first character, but its last zero characters start at offset 0.
    EXPECT_EQ(offsetAfterCharacters("", 1), std::nullopt);
    EXPECT_EQ(offsetOfLastCharacters("", 0), 0u);

    EXPECT_TRUE(hasCharacterPrefix("/a/b", "/a"));
    // Whole characters are compared, so "e" is no prefix of e with its accent, nor is the lone
    // accent a suffix below.
    EXPECT_FALSE(hasCharacterPrefix(decomposedE, "e"));
    EXPECT_TRUE(hasCharacterSuffix("/a/**", "/**"));
    EXPECT_FALSE(hasCharacterSuffix("/a/" + decomposedE, "\xCC\x81"));
}
