// The glob automaton against the meaning globs have always had, their
// translation into an anchored ICU expression (globToRegex, "." taking line
// terminators): a table of chosen cases, then random globs and paths from a
// small alphabet. The translation runs only on short paths here, where ICU
// cannot run out of time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/policy/CompiledGlob.hpp"
#include "core/policy/CompiledRegex.hpp"
#include "core/policy/GlobMatcher.hpp"

#include "foundation/text/UnicodeSamples.hpp"

using namespace pellmark;
using pellmark::testing::composedE;
using pellmark::testing::combiningAcute;

namespace {


// What the glob meant when it was matched as its translation.
MatchOutcome translated(const std::string& glob, const std::string& path) {
    const auto expression =
        CompiledRegex::compile(GlobMatcher::globToRegex(glob), false, CompiledRegex::Mode::wholeText);
    if (!expression) return MatchOutcome::noMatch;
    return expression->match(path);
}

bool automaton(const std::string& glob, const std::string& path) {
    const std::optional<CompiledGlob> compiled = CompiledGlob::compile(glob);
    return compiled && compiled->matches(path);
}

} // namespace

TEST(CompiledGlobTests, AgreesWithTheTranslationOnChosenCases) {
    const struct { std::string glob; std::string path; bool matches; } cases[] = {
        // "*" stays inside a component, "**" crosses them.
        {"/a/*", "/a/b", true},
        {"/a/*", "/a/", true},
        {"/a/*", "/a/b/c", false},
        {"/a/**", "/a/b/c", true},
        {"/a/**", "/a", false},
        {"/a/**/b", "/a/b", false},
        {"/a/**/b", "/a/x/y/b", true},
        {"/a/***", "/a/x/y", true},
        {"/a/*/b/*", "/a/x/b/y", true},
        {"/a/*/b/*", "/a/x/y/b/z", false},
        {"/home/*/.config/**", "/home/bob/.config/x/y", true},
        {"*.*", "a.b", true},
        {"*.*", "/a.b", false},
        {"/a*a", "/a", false},
        {"/a*a", "/aa", true},
        {"**", "", true},
        {"*", "", true},
        // Directory prefixes: the component itself is not below itself.
        {"/a/b/**", "/a/b", false},
        {"/a/b/**", "/a/b/", true},
        {"/a/b/*", "/a/bc", false},
        // "?" is one character other than "/".
        {"/a/?", "/a/b", true},
        {"/a/?", "/a/bc", false},
        {"/a/?", "/a//", false},
        {"/a?b", "/a/b", false},
        {"/a/?", "/a/" + composedE, true},
        // Classes, as ICU reads them; a class may take "/".
        {"/a/[xy]z", "/a/yz", true},
        {"/a/[xy]z", "/a/Yz", false},
        {"/a/[!x]", "/a/!", true},
        {"/a/[^x]", "/a/y", true},
        {"/a/[^x]", "/a/x", false},
        {"/a[^x]b", "/a/b", true},
        {"/a/[a-c]*", "/a/b.txt", true},
        {"/a/[]x]", "/a/]", true},
        {"/a/[\\]x]", "/a/]", true},
        {"/a/[[:digit:]]", "/a/7", true},
        {"/a/[\\p{L}]", "/a/" + composedE, true},
        {"/a/[*]", "/a/*", true},
        {"/a/[*]", "/a/b", false},
        // Other characters stand for themselves, a backslash too.
        {"/a/b.c", "/a/bxc", false},
        {"/a\\b", "/a\\b", true},
        {"/a/(b)+|c{2}$", "/a/(b)+|c{2}$", true},
        {"/a/^x", "/a/^x", true},
        // Whole path; line terminators are ordinary characters and never
        // end the path early.
        {"/secret/**", "/secret/a\nb", true},
        {"/a/*", "/a/x\ny", true},
        {"/a/*.key", "/a/x.key\n", false},
        {"/a/?.key", "/a/x.key\n", false},
        {"/a/*", "\n/a/x", false},
        // Case-sensitive.
        {"/a/*.pub", "/a/id.PUB", false},
        // A "*" that carries a mark is a literal character.
        {"/a/*" + combiningAcute, "/a/*" + combiningAcute, true},
        {"/a/*" + combiningAcute, "/a/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glob + " vs " + c.path);
        EXPECT_EQ(automaton(c.glob, c.path), c.matches);
        EXPECT_EQ(translated(c.glob, c.path), c.matches ? MatchOutcome::match : MatchOutcome::noMatch);
    }
}

TEST(CompiledGlobTests, ClassesThatDoNotCompileMakeNoGlob) {
    for (const std::string glob : {"/a/[x", "/a/*[x", "/a/[z-a]", "/a/[]", "/a/[[:alpha:]"}) {
        EXPECT_FALSE(CompiledGlob::compile(glob)) << glob;
    }
    // Nested sets close with their own "]", as ICU reads them.
    EXPECT_TRUE(automaton("/a/[a-z&&[^m]]", "/a/b"));
    EXPECT_FALSE(automaton("/a/[a-z&&[^m]]", "/a/m"));
}

TEST(CompiledGlobTests, BytesThatAreNotUtf8AreCharactersNoLiteralEquals) {
    const std::string bad = "\xFF";
    const struct { std::string glob; std::string path; bool matches; } cases[] = {
        {"/a/*", "/a/x" + bad + "y", true},
        {"/a/?", "/a/" + bad, true},
        {"/a/**", "/a/" + bad + "/b", true},
        {"/a/[^x]", "/a/" + bad, true},
        {"/a/\xEF\xBF\xBD", "/a/" + bad, false},
        {"/a/*/c", "/a/" + bad + "/c", true},
        {"/a/?", "/a/" + bad + bad, false},
    };
    for (const auto& c : cases) EXPECT_EQ(automaton(c.glob, c.path), c.matches) << c.glob << " vs " << c.path;
}

// Random globs and paths drawn from pieces that meet often: every answer
// of the automaton must be the translation's.
TEST(CompiledGlobTests, AgreesWithTheTranslationOnRandomGlobsAndPaths) {
    const std::vector<std::string> globPieces = {"a", "b", "/", "*", "**", "?", "[ab]", "[^a]", ".", "\n",
                                                 composedE};
    const std::vector<std::string> pathPieces = {"a", "b", "/", ".", "\n", composedE};
    std::mt19937 engine(20261216);
    const auto draw = [&](const std::vector<std::string>& pieces, int most) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(0, most)(engine);
        for (int i = 0; i < count; ++i) {
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(engine)];
        }
        return text;
    };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string glob = draw(globPieces, 6);
        const std::optional<CompiledGlob> compiled = CompiledGlob::compile(glob);
        ASSERT_TRUE(compiled) << glob;
        for (int i = 0; i < 8; ++i) {
            const std::string path = draw(pathPieces, 8);
            const MatchOutcome expected = translated(glob, path);
            ASSERT_NE(expected, MatchOutcome::timedOut);
            const bool matches = compiled->matches(path);
            ASSERT_EQ(matches, expected == MatchOutcome::match) << "glob [" << glob << "] path [" << path << "]";
            matched += matches ? 1 : 0;
        }
    }
    // Enough matches that the agreement says something.
    EXPECT_GT(matched, 1000);
}
