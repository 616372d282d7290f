/*
 * Checks PathPatternValidator on glob and regular-expression text, comparing whole results, with
 * the error and the warnings together. expectResults validates each string, then wraps the same
 * text in a PathPattern of the matching kind and requires the pattern overload to give the
 * identical result, so the two entry points cannot drift apart. describe prints a mismatched
 * result as numbers for the failure message. A separate test covers validateGlob, which returns a
 * PathValidationState, and the message each state maps to.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/policy/PathPatternValidator.hpp"

namespace pellmark {
namespace {

using W = PatternValidationWarning;
using E = PatternValidationError;

const PatternValidationResult valid = PatternValidationResult::valid();
const PatternValidationResult broad = PatternValidationResult::valid({W::broadPattern});
const PatternValidationResult hidden = PatternValidationResult::valid({W::hiddenFilesNotMatched});

struct Case {
    std::string text;
    PatternValidationResult expected;
};

std::string describe(const PatternValidationResult& result) {
    // The error is dereferenced only when isValid is false, and enum values print as their integer
    // values.
    std::string text = result.isValid ? "valid" : "invalid " + std::to_string(static_cast<int>(*result.error));
    for (W warning : result.warnings) text += " warning " + std::to_string(static_cast<int>(warning));
    return text;
}

void expectResults(bool isRegex, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const PatternValidationResult result = PathPatternValidator::validate(c.text, isRegex);
        EXPECT_EQ(result, c.expected) << "\"" << c.text << "\" gave " << describe(result);
        const PathPattern pattern = isRegex ? PathPattern::regex(c.text) : PathPattern::glob(c.text);
        EXPECT_EQ(PathPatternValidator::validate(pattern), result) << c.text;
    }
}

TEST(PathPatternValidatorTests, Globs) {
    expectResults(false, {
        {"   \t", PatternValidationResult::invalid(E::emptyPattern)},
        {"", PatternValidationResult::invalid(E::emptyPattern)},
        // Line breaks are not trimmed here.
        {"\n", valid},
        {" ~/.ssh/id_* ", valid},
        {"/**", valid},
        {"*", broad},
        {"**", broad},
        {" ** ", broad},
        {"/tmp/[abc", PatternValidationResult::invalid(E::invalidGlob)},
        {"/tmp/[a]b[", PatternValidationResult::invalid(E::invalidGlob)},
        {"/tmp/a]b", valid},
        {"/tmp/[z-a]", PatternValidationResult::invalid(E::invalidGlob)},
        {"/home/*/[a-z]*", hidden},
        {"/home/*/[A-Z]*", hidden},
        {"/home/*/[a-z0-9]*", valid},
        {"/home/*/x[a-z]", valid},
        // A bracket that carries a combining mark is no bracket.
        {"/tmp/[\xCC\x81", valid},
    });
}

TEST(PathPatternValidatorTests, RegularExpressions) {
    // Quantified groups that nest a quantifier or an alternation are rejected as redosRisk, and
    // this check happens even before a malformed pattern fails to compile. Match-anything patterns
    // are broad even with repeated anchors. A letter class after a slash warns in the rows that
    // lack an escaped dot.
    expectResults(true, {
        {" ", PatternValidationResult::invalid(E::emptyPattern)},
        {"^/home/[^/]+/\\.ssh/", valid},
        {"(a+)+", PatternValidationResult::invalid(E::redosRisk)},
        {"/x/(.*a)*$", PatternValidationResult::invalid(E::redosRisk)},
        {"(a|b)*", PatternValidationResult::invalid(E::redosRisk)},
        {"(a|b)+", PatternValidationResult::invalid(E::redosRisk)},
        {"(a|b)?", valid},
        {"(ab)+", valid},
        {"(", PatternValidationResult::invalid(E::invalidRegex)},
        {"[z-a]", PatternValidationResult::invalid(E::invalidRegex)},
        // The probes run before the compile test.
        {"((a+)+", PatternValidationResult::invalid(E::redosRisk)},
        {".*", broad},
        {"^.+$", broad},
        {"^^.+$$", broad},
        {".+$", broad},
        {"^.*/", valid},
        {"/[a-z]+/secrets", hidden},
        {"/[A-Z]", hidden},
        {"/[a-z]+/\\.secrets", valid},
        {"\\./[a-z]", valid},
    });
}

TEST(PathPatternValidatorTests, AnyMatchesEverything) {
    // any() is judged broad, the same result a "*" glob gets.
    EXPECT_EQ(PathPatternValidator::validate(PathPattern::any()), broad);
}

TEST(PathPatternValidatorTests, FieldStatesAndTheirMessages) {
    // Here trimming also removes newlines, tabs and carriage returns, unlike validate where "\n"
    // is valid. "**" gives the plain valid state, and an embedded NUL byte has its own message.
    const struct {
        std::string text;
        PathValidationState state;
        const char* message;
    } cases[] = {
        {"", PathValidationState::empty(), ""},
        {" \n\t\r\n", PathValidationState::empty(), ""},
        {"  /Users/me/.aws/credentials \n", PathValidationState::valid(), "Valid glob pattern"},
        {"**", PathValidationState::valid(), "Valid glob pattern"},
        {std::string("/tmp/a\0b", 8), PathValidationState::invalid("Path contains invalid characters"),
         "Path contains invalid characters"},
        {"/tmp/[abc", PathValidationState::invalid("Invalid glob pattern"), "Invalid glob pattern"},
        {"/tmp/[z-a]", PathValidationState::invalid("Invalid glob pattern"), "Invalid glob pattern"},
    };
    for (const auto& c : cases) {
        const PathValidationState state = PathPatternValidator::validateGlob(c.text);
        EXPECT_EQ(state, c.state) << c.text;
        EXPECT_EQ(state.isValid(), c.state.kind() == PathValidationState::Kind::valid) << c.text;
        EXPECT_EQ(PathPatternValidator::validationMessage(state), c.message) << c.text;
    }
    // Invalid states carry their message, so two of them compare unequal when only the text
    // differs.
    EXPECT_NE(PathValidationState::invalid("a"), PathValidationState::invalid("b"));
}

} // namespace
} // namespace pellmark
