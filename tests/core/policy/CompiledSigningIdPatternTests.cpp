/*
 * Checks how a signing-identifier pattern string becomes one of three forms (prefix, suffix or
 * exact) and how each form matches. Compiles expects one leading or trailing star to give a suffix
 * or prefix with that star removed, and no star to give an exact form. An empty string, a bare
 * star, or a star anywhere else gives no pattern. Matches checks that every form is
 * case-sensitive, compares whole characters rather than bytes, and never accepts an empty
 * identifier.
 */
#include <gtest/gtest.h>

#include "core/policy/CompiledSigningIdPattern.hpp"

using namespace pellmark;
using Pattern = CompiledSigningIdPattern;

TEST(CompiledSigningIdPatternTests, Compiles) {
    // Each row pairs the pattern text with what compile should return; std::nullopt means the text
    // is refused, and the comparison relies on the optional holding the same form and text.
    const struct { const char* pattern; std::optional<Pattern> compiled; } cases[] = {
        {"com.example.*", Pattern::prefix("com.example.")},
        {"*.helper", Pattern::suffix(".helper")},
        {"com.example.tool", Pattern::exact("com.example.tool")},
        {"a*", Pattern::prefix("a")},
        {"*a", Pattern::suffix("a")},
        {"", std::nullopt},
        {"*", std::nullopt},
        {"**", std::nullopt},
        {"*mid*", std::nullopt},
        {"com.*.tool", std::nullopt},
        {"com.*.tool*", std::nullopt},
        {"*com.*", std::nullopt},
        {"a**", std::nullopt},
        // A star carrying a combining mark is one character and no wildcard.
        {"tool*\xCC\x81", Pattern::exact("tool*\xCC\x81")},
        {"*\xCC\x81" "a*", Pattern::prefix("*\xCC\x81" "a")},
        // Blanks are ordinary characters.
        {" com.example*", Pattern::prefix(" com.example")},
    };
    for (const auto& c : cases) EXPECT_EQ(Pattern::compile(c.pattern), c.compiled) << c.pattern;
}

TEST(CompiledSigningIdPatternTests, Matches) {
    const struct { Pattern pattern; const char* signingId; bool matches; } cases[] = {
        {Pattern::prefix("com.example."), "com.example.tool", true},
        {Pattern::prefix("com.example."), "com.example.", true},
        {Pattern::prefix("com.example."), "com.example", false},
        {Pattern::prefix("com.example."), "COM.EXAMPLE.tool", false},
        {Pattern::suffix(".helper"), "com.example.helper", true},
        {Pattern::suffix(".helper"), "com.example.Helper", false},
        {Pattern::exact("com.example.tool"), "com.example.tool", true},
        {Pattern::exact("com.example.tool"), "com.example.tool2", false},
        {Pattern::exact("com.example.tool"), "com.example.too", false},
        {Pattern::exact("*"), "*", true},
        // Whole characters: "e" does not begin "é" written as e and a combining mark.
        {Pattern::prefix("caf" "e"), "cafe\xCC\x81", false},
        {Pattern::prefix("caf"), "cafe\xCC\x81", true},
        {Pattern::suffix("\xCC\x81"), "cafe\xCC\x81", false},
        {Pattern::suffix("e\xCC\x81"), "cafe\xCC\x81", true},
        // Nothing matches the empty identifier, even forms whose test would hold.
        {Pattern::prefix(""), "", false},
        {Pattern::suffix(""), "", false},
        {Pattern::exact(""), "", false},
    };
    for (const auto& c : cases) {
        // Kind, text and identifier are all printed so a failing row can be told apart from rows
        // that share the same text.
        EXPECT_EQ(c.pattern.matches(c.signingId), c.matches)
            << static_cast<int>(c.pattern.kind()) << " " << c.pattern.text() << " vs " << c.signingId;
    }
}
