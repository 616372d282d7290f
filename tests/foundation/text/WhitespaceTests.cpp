/*
 * Checks that trimHorizontalWhitespace strips spaces, tabs and Unicode space separators from both
 * ends but keeps line breaks, and that trimWhitespaceAndNewlines strips CR, LF, NEL, the line and
 * paragraph separators, vertical tab and form feed as well. isBlank holds only for horizontal
 * white space.
 */
#include <gtest/gtest.h>

#include "foundation/text/Whitespace.hpp"

using namespace pellmark;

TEST(WhitespaceTests, TrimsTabsAndSpaceSeparatorsButNotLineBreaks) {
    const struct { const char* text; const char* trimmed; } cases[] = {
        {"", ""},
        {"  a b\t", "a b"},
        {"\xC2\xA0" "x" "\xE2\x80\x83", "x"}, // no-break space, em space
        {"\na\n", "\na\n"},
        {" \r\n ", "\r\n"},
        {"\xE3\x80\x80", ""}, // ideographic space
        {" \xCC\x81", "\xCC\x81"}, // a combining mark is no space
    };
    for (const auto& c : cases) EXPECT_EQ(trimHorizontalWhitespace(c.text), c.trimmed) << c.text;
    EXPECT_TRUE(isBlank(" \t\xC2\xA0"));
    EXPECT_FALSE(isBlank("\n"));
}

TEST(WhitespaceTests, TrimsLineBreaksToo) {
    const struct { const char* text; const char* trimmed; } cases[] = {
        {"  com.example.tool\n", "com.example.tool"},
        {"\r\n\t\xC2\x85" "a\nb" "\xE2\x80\xA8\xE2\x80\xA9\v\f", "a\nb"},
        {" \n ", ""},
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"}, // a zero-width space is no white space
    };
    for (const auto& c : cases) EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
}
