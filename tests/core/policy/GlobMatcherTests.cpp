#include <gtest/gtest.h>

#include <string>

#include "core/policy/GlobMatcher.hpp"
#include "foundation/text/UnicodeSamples.hpp"

using namespace pellmark;
using namespace pellmark::GlobMatcher;

namespace {

using pellmark::testing::combiningAcute;
using pellmark::testing::composedE;
using pellmark::testing::decomposedE;

// A path on which a backtracking expression takes far longer than ICU's
// time limit allows.
const std::string backtrackingBait = std::string(40, 'a') + "b";

} // namespace

TEST(GlobMatcherTests, TranslatesGlobsToAnchoredExpressions) {
    const struct { std::string glob; std::string regex; } cases[] = {
        {"/a/*.txt", "^/a/[^/]*\\.txt$"},
        {"/a/**/b", "^/a/.*/b$"},
        {"/a/***", "^/a/.*[^/]*$"},
        {"/a/?", "^/a/[^/]$"},
        {"/a/[x]", "^/a/[x]$"},
        {"/a/[!x]", "^/a/[!x]$"},
        {"/a/[^x]*", "^/a/[^x][^/]*$"},
        {"/a/[*.]", "^/a/[*.]$"},
        {"/a/[\\]x]", "^/a/[\\]x]$"},
        {"/a/[x", "^/a/[x$"},
        {"^$+{}|()\\", "^\\^\\$\\+\\{\\}\\|\\(\\)\\\\$"},
        {"/a b/#~", "^/a b/#~$"},
        {"", "^$"},
        // A "*" that carries a mark is a character like any other.
        {"/a/*" + combiningAcute, "^/a/\\*" + combiningAcute + "$"},
    };
    for (const auto& c : cases) EXPECT_EQ(globToRegex(c.glob), c.regex) << c.glob;
}

TEST(GlobMatcherTests, MatchesGlobsCaseSensitively) {
    const struct { std::string glob; std::string path; bool matches; } cases[] = {
        {"", "", false},
        {"", "/a", false},
        {"/a/b", "/a/b", true},
        {"/a/b", "/A/b", false},
        {"/a/*", "/a/b", true},
        {"/a/*", "/a/b/c", false},
        {"/a/*", "/a/", true},
        {"/a/**", "/a/b/c", true},
        {"/a/**", "/a", false},
        {"/a/**/b", "/a/b", false},
        {"/a/**/b", "/a/x/y/b", true},
        {"/a/?", "/a/b", true},
        {"/a/?", "/a/bc", false},
        {"/a/[x]", "/a/x", true},
        {"/a/[x]", "/a/[x]", false},
        {"/a/[xy]z", "/a/yz", true},
        {"/a/*[x", "/a/b[x", false},
        {"/a/*.TXT", "/a/b.txt", false},
        {"**", "", true},
        // Line terminators are ordinary path characters: a deny glob must
        // still cover a file whose name holds one.
        {"/secret/**", "/secret/a\nb", true},
        {"/secret/**", "/secret/a\r\nb\n", true},
        {"/a/*", "/a/x\ny", true},
        {"/a/*.key", "/a/x.key\n", false},
        {"/a/b", "/a/b\n", false},
        // The glob is composed like the paths it meets.
        {"/caf" + decomposedE + "/*", "/caf" + composedE + "/x", true},
        {"/caf" + decomposedE, "/caf" + composedE, true},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(c.glob, c.path), c.matches) << c.glob << " vs " << c.path;
}

// A glob with several "**" on a long path: a backtracking engine gives up
// on it, and a deny rule would stop applying. The automaton answers.
TEST(GlobMatcherTests, GlobsWithManyRecursiveWildcardsMatchLongPaths) {
    const std::string glob = "/**/a/**/b/**";
    // "/xy/a/c/b/" and then "a/" to 4,012 bytes: every later "a" component
    // is a start the expression tries before it reaches the early one.
    std::string early = "/xy/a/c/b/";
    while (early.size() < 4012) early += "a/";
    ASSERT_EQ(early.size(), 4012u);
    // "/a/**/b" needs a component between the two.
    std::string adjacent = "/xy/a/b/";
    while (adjacent.size() < 4012) adjacent += "a/";
    std::string middle = "/";
    while (middle.size() < 2000) middle += "a/";
    middle += "b/";
    while (middle.size() < 4012) middle += "a/";
    std::string missing = "/";
    while (missing.size() < 4012) missing += "a/";
    const struct { std::string path; bool matches; } cases[] = {
        {early, true},
        {middle, true},
        {adjacent, false},
        {missing, false},
        {std::string(4012, '/'), false},
    };
    const CompiledPattern compiled = compilePathPattern(PathPattern::glob(glob));
    for (const auto& c : cases) {
        EXPECT_EQ(matches(glob, c.path), c.matches);
        EXPECT_EQ(compiled.matches(c.path), c.matches);
    }
}

TEST(GlobMatcherTests, MatchesRegularExpressionsAnywhere) {
    const struct { std::string pattern; std::string path; bool matches; } cases[] = {
        {"b/c", "/a/b/c/d", true},
        {"^b/c", "/a/b/c/d", false},
        {"^/A", "/a", false},
        {"(", "/a", false},
        {"caf" + decomposedE, "/caf" + composedE, true},
        // Backtracking without end is cut off by the time limit: no match.
        {"^(a|aa)+$", backtrackingBait, false},
        {"^(a|aa)+b$", "aaab", true},
    };
    for (const auto& c : cases) EXPECT_EQ(matchesRegex(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
}

TEST(GlobMatcherTests, GlobCovers) {
    const struct { const char* wider; const char* narrower; bool covers; } cases[] = {
        {"/a/**", "/a/b/**", true},
        {"/Users/a/**", "/Users/a/b/*", true},
        {"/Users/a/**", "/Users/a/b/**", true},
        {"**", "/x/y/*", true},
        {"/a/**", "/a/b", true},
        {"/a/*", "/a/b", true},
        // "/a/*" matches /a/b itself, never what lies inside it.
        {"/a/*", "/a/b/*", false},
        {"/a/*", "/a/b/**", false},
        {"/a/?", "/a/b/*", false},
        {"/a/**", "/a/**", false},
        {"/**", "/**", false},
        {"/x/**", "/**", false},
        {"/**", "/*", false},
        {"/b/**", "/a/b/*", false},
        // The cheap test misses this cover; it never claims a false one.
        {"/a/**", "/a/*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(globCovers(c.wider, c.narrower), c.covers) << c.wider << " over " << c.narrower;
}
