#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/policy/CompiledRegex.hpp"
#include "core/policy/PlainTextRegex.hpp"

using namespace pellmark;

TEST(PlainTextRegexTests, TextOfPlainExpressionsOnly) {
    const struct {
        std::string expression;
        std::optional<std::string> text;
    } cases[] = {
        {"secret\\.key$", "secret.key"},
        {"^/home/u/x$", "/home/u/x"},
        {"\\.aws/", ".aws/"},
        {"ssh$", "ssh"},
        {"a-b_c~d#e f:", "a-b_c~d#e f:"},
        {"\\\\", "\\"},
        {"a\\$", "a$"},       // a quoted "$" is the character
        {"a\\\\$", "a\\"},    // a quoted backslash, then the anchor
        {"^", ""},
        {"", ""},
        {"a.b", std::nullopt},
        {"a*", std::nullopt},
        {"a+", std::nullopt},
        {"a?", std::nullopt},
        {"a{2}", std::nullopt},
        {"a}", std::nullopt},
        {"[ab]", std::nullopt},
        {"(?i)abc", std::nullopt},
        {"a|b", std::nullopt},
        {"^^a", std::nullopt},
        {"a$$", std::nullopt},
        {"a$b", std::nullopt},
        {"\\d", std::nullopt},
        {"\\Qa.b\\E", std::nullopt},
        {"\\x41", std::nullopt},
        {"\\1", std::nullopt},
        {"a\\", std::nullopt},
        {"\\ ", std::nullopt},
        {"caf\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainTextRegex::textOf(c.expression), c.text) << c.expression;
}

// An index passes a plain expression over on a path without its text only
// because the expression could not have run out of time there: ICU tries
// it in about a step per character. Paths made of the expression's first
// character, where every position is a start worth trying, at four times
// the longest length vouched for.
TEST(PlainTextRegexTests, PlainExpressionsFinishWellInsideTheTimeLimit) {
    const std::size_t length = 4 * PlainTextRegex::maxPathLengthWithinTimeLimit;
    const struct {
        std::string expression;
        std::string unit;
    } cases[] = {
        {"secret5\\.key$", "s"}, {"aaaaaaaaaaaaaaaab", "a"}, {"ab$", "a"}, {"a\\.b", "a."}, {"^/x", "/"}, {"x/y", "x/"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(PlainTextRegex::textOf(c.expression)) << c.expression;
        const auto compiled = CompiledRegex::compile(c.expression, false, CompiledRegex::Mode::search);
        ASSERT_TRUE(compiled) << c.expression;
        std::string path;
        while (path.size() < length) path += c.unit;
        EXPECT_EQ(compiled->match(path), MatchOutcome::noMatch) << c.expression;
    }
}
