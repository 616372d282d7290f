// A compiled expression keeps only its text until it is first matched:
// what it answers must not depend on whether ICU's form was made at once
// or on demand, nor on which match made it.
#include <gtest/gtest.h>

#include <string>

#include "core/policy/CompiledRegex.hpp"

using namespace pellmark;

namespace {

struct RegexCase {
    std::string expression;
    bool caseInsensitive;
    CompiledRegex::Mode mode;
    std::string text;
    MatchOutcome expected;
};

const RegexCase regexCases[] = {
    {"secret\\.key$", false, CompiledRegex::Mode::search, "/home/u/secret.key", MatchOutcome::match},
    {"secret\\.key$", false, CompiledRegex::Mode::search, "/home/u/secret.key.bak", MatchOutcome::noMatch},
    {"SECRET", true, CompiledRegex::Mode::search, "/home/u/secret", MatchOutcome::match},
    {"SECRET", false, CompiledRegex::Mode::search, "/home/u/secret", MatchOutcome::noMatch},
    {"/home/[^/]*/x", false, CompiledRegex::Mode::wholeText, "/home/u/x", MatchOutcome::match},
    {"/home/[^/]*/x", false, CompiledRegex::Mode::wholeText, "/home/u/x/y", MatchOutcome::noMatch},
    // "." meets a line break only when the whole text is matched.
    {"a.b", false, CompiledRegex::Mode::wholeText, "a\nb", MatchOutcome::match},
    {"^a.b$", false, CompiledRegex::Mode::search, "a\nb", MatchOutcome::noMatch},
    // An ill-formed byte stays itself, in the expression and in the text.
    {"/x\xFF", false, CompiledRegex::Mode::search, "/x\xFF", MatchOutcome::match},
    {"/x\xFF", false, CompiledRegex::Mode::search, "/x\xFE", MatchOutcome::noMatch},
    {"^(a+)+$", false, CompiledRegex::Mode::search, std::string(40, 'a') + "b", MatchOutcome::timedOut},
};

} // namespace

TEST(CompiledRegexTests, AnswersAlikeWhetherFirstOrLaterMatch) {
    for (const RegexCase& c : regexCases) {
        SCOPED_TRACE(c.expression + " on " + c.text);
        const auto regex = CompiledRegex::compile(c.expression, c.caseInsensitive, c.mode);
        ASSERT_TRUE(regex);
        EXPECT_FALSE(regex->isCompiled());
        EXPECT_EQ(regex->match(c.text), c.expected);
        EXPECT_TRUE(regex->isCompiled());
        EXPECT_EQ(regex->match(c.text), c.expected);
    }
}

TEST(CompiledRegexTests, RejectsWhatIcuCannotCompileAtOnce) {
    for (const std::string expression : {"(", "[a-", "a{2,1}", "\\"}) {
        EXPECT_FALSE(CompiledRegex::compile(expression, false, CompiledRegex::Mode::search)) << expression;
        EXPECT_FALSE(CompiledRegex::compile(expression, true, CompiledRegex::Mode::wholeText)) << expression;
    }
}

TEST(CompiledRegexTests, KeepsItsTextAndOptions) {
    const auto regex = CompiledRegex::compile("a|b", true, CompiledRegex::Mode::wholeText);
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->expression(), "a|b");
    EXPECT_TRUE(regex->caseInsensitive());
    EXPECT_EQ(regex->mode(), CompiledRegex::Mode::wholeText);
}
