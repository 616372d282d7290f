/*
 * Checks how GlobMatcher sorts path patterns into compiled shapes and how each shape matches. Glob
 * texts land in fast cases (any, exact, prefix, suffix, infix) or in a general glob automaton.
 * User expressions become a CompiledRegex that runs in search mode. The tests check the chosen
 * shape and its lengths, then case-sensitive matching across every shape. They also check that a
 * timed-out outcome comes from a user expression but not from globs built to backtrack, and that
 * copies share one compiled expression.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/policy/GlobMatcher.hpp"
#include "foundation/text/UnicodeSamples.hpp"

using namespace pellmark;
using namespace pellmark::GlobMatcher;

namespace {

using pellmark::testing::composedE;
using pellmark::testing::composedUpperE;
using pellmark::testing::decomposedE;

using PatternCase = CompiledPattern::Case;
using PatternKind = CompiledPatternKind;


// These helpers wrap text as a glob or a user expression before compiling it, which keeps the
// tables short.
CompiledPattern glob(const std::string& text) { return compilePathPattern(PathPattern::glob(text)); }
CompiledPattern regex(const std::string& text) { return compilePathPattern(PathPattern::regex(text)); }

} // namespace

TEST(CompiledPatternTests, ClassifiesTheUsualShapes) {
    const struct { PathPattern pattern; CompiledPattern compiled; PatternKind kind; } cases[] = {
        {PathPattern::any(), CompiledPattern::any(), PatternKind::any},
        {PathPattern::glob("*"), CompiledPattern::any(), PatternKind::any},
        {PathPattern::glob("/etc/hosts"), CompiledPattern::exact("/etc/hosts"), PatternKind::exact},
        {PathPattern::glob("/a/[x]"), CompiledPattern::exact("/a/[x]"), PatternKind::exact},
        {PathPattern::glob(""), CompiledPattern::exact(""), PatternKind::exact},
        {PathPattern::glob("*.TXT"), CompiledPattern::extensionSuffix(".TXT"), PatternKind::suffix},
        {PathPattern::glob("*.d/config"), CompiledPattern::extensionSuffix(".d/config"), PatternKind::suffix},
        {PathPattern::glob("/usr/lib/**"), CompiledPattern::recursivePrefix("/usr/lib/"), PatternKind::prefix},
        {PathPattern::glob("/etc/ssh/*"), CompiledPattern::directoryPrefix("/etc/ssh/"), PatternKind::prefix},
        {PathPattern::glob("*/id_rsa"), CompiledPattern::filename("/id_rsa"), PatternKind::suffix},
        {PathPattern::glob("**/id_rsa"), CompiledPattern::filename("/id_rsa"), PatternKind::suffix},
        {PathPattern::glob("/usr/share/icu/icudt*.dat"),
         CompiledPattern::componentWildcard("/usr/share/icu/icudt", ".dat"), PatternKind::infix},
        {PathPattern::glob("/home/**/id_rsa"), CompiledPattern::recursiveWildcard("/home/", "/id_rsa"), PatternKind::infix},
        {PathPattern::glob("**"), CompiledPattern::recursiveWildcard("", ""), PatternKind::infix},
        // The pattern is composed before it is classified.
        {PathPattern::glob("/caf" + decomposedE + "/**"), CompiledPattern::recursivePrefix("/caf" + composedE + "/"),
         PatternKind::prefix},
        // A "*" carrying a mark is no wildcard.
        {PathPattern::glob("/a/*\xCC\x81"), CompiledPattern::exact("/a/*\xCC\x81"), PatternKind::exact},
        // Expressions that do not compile fall back to their text.
        {PathPattern::glob("/a/*[x"), CompiledPattern::exact("/a/*[x"), PatternKind::exact},
        {PathPattern::regex("("), CompiledPattern::exact("("), PatternKind::exact},
    };
    for (const auto& c : cases) {
        const CompiledPattern compiled = compilePathPattern(c.pattern);
        EXPECT_EQ(compiled, c.compiled) << c.pattern.stringValue();
        EXPECT_EQ(compiled.kind(), c.kind) << c.pattern.stringValue();
    }
    // The second argument says whether the text is an expression. As an expression, a lone "*"
    // does not compile, so it falls back to exact text instead of matching everything.
    EXPECT_EQ(compilePattern("*", false), CompiledPattern::any());
    EXPECT_EQ(compilePattern("*", true).patternCase(), PatternCase::exact); // "*" alone is no expression
}

TEST(CompiledPatternTests, LengthsCountCharacters) {
    const CompiledPattern directory = glob("/etc/ssh/*");
    // Lengths are counted in characters: "/etc/ssh/" is 9, "/usr/share/icu/icudt" is 20, and
    // ".dat" after the wildcard is 4.
    EXPECT_EQ(directory.prefixLength(), 9u);
    const CompiledPattern wildcard = glob("/usr/share/icu/icudt*.dat");
    EXPECT_EQ(wildcard.prefixLength(), 20u);
    EXPECT_EQ(wildcard.suffixLength(), 4u);
    const CompiledPattern accented = glob("/caf" + decomposedE + "/*");
    EXPECT_EQ(accented.text(), "/caf" + composedE + "/");
    // "/café/" is 6 characters, although the composed "é" takes two bytes in UTF-8, so a byte
    // count would give 7.
    EXPECT_EQ(accented.prefixLength(), 6u);
}

TEST(CompiledPatternTests, OtherGlobsBecomeAutomataAndExpressionsStayExpressions) {
    // Globs outside the fast shapes keep their text and carry no compiled expression; these use
    // "?", two or more wildcards, or a class beside a wildcard.
    for (const std::string text : {"/a/?", "/home/*/.config/**", "*.*", "/a/*/b/*", "/a/***", "/a/[xy]*"}) {
        const CompiledPattern compiled = glob(text);
        EXPECT_EQ(compiled.patternCase(), PatternCase::glob) << text;
        EXPECT_EQ(compiled.kind(), PatternKind::glob) << text;
        EXPECT_EQ(compiled.text(), text);
        EXPECT_EQ(compiled.expression(), nullptr);
    }
    EXPECT_EQ(glob("/caf" + decomposedE + "/?").text(), "/caf" + composedE + "/?");

    const struct { PathPattern pattern; std::string expression; } cases[] = {
        {PathPattern::regex("^/etc/.*$"), "^/etc/.*$"},
        {PathPattern::regex("caf" + decomposedE), "caf" + composedE},
    };
    for (const auto& c : cases) {
        const CompiledPattern compiled = compilePathPattern(c.pattern);
        // ASSERT stops this case before expression() is dereferenced if the pattern did not become
        // an expression.
        ASSERT_EQ(compiled.patternCase(), PatternCase::regex) << c.pattern.stringValue();
        EXPECT_EQ(compiled.kind(), PatternKind::regex);
        EXPECT_EQ(compiled.expression()->expression(), c.expression);
        // Expressions search anywhere and keep case, so "^" and "$" must be written out to anchor
        // them, as the matching table below relies on.
        EXPECT_EQ(compiled.expression()->mode(), CompiledRegex::Mode::search);
        EXPECT_FALSE(compiled.expression()->caseInsensitive());
    }
    EXPECT_EQ(compilePattern("/a/?", false), glob("/a/?"));
    EXPECT_EQ(compilePattern("^/etc/", true), regex("^/etc/"));
}

// Linux file names are case-sensitive: a pattern that folded case would
// reach files it does not name (an allowance for "*.pub" would open
// "id_rsa.PUB").
TEST(CompiledPatternTests, MatchesCaseSensitively) {
    // Each shape gets rows here, each row with a near miss that differs only in case, in a
    // component, or in composition.
    const struct { CompiledPattern pattern; std::string path; bool matches; } cases[] = {
        {glob("/etc/hosts"), "/etc/hosts", true},
        {glob("/etc/hosts"), "/ETC/Hosts", false},
        {glob("/etc/hosts"), "/etc/hosts2", false},
        {glob("/caf" + composedE), "/caf" + composedE, true},
        {glob("/CAF" + composedUpperE), "/caf" + composedE, false},
        // Paths reach the matcher composed; nothing composes them here.
        {glob("/caf" + composedE), "/caf" + decomposedE, false},
        {glob("/a/**"), "/a/", true},
        {glob("/a/**"), "/a/B/c", true},
        {glob("/a/**"), "/A/B/c", false},
        {glob("/a/**"), "/a", false},
        {glob("/a/*"), "/a/x", true},
        {glob("/a/*"), "/a/", true},
        {glob("/a/*"), "/a/x/y", false},
        {glob("/a/*"), "/A/x", false},
        {glob("/" + composedE + "/*"), "/" + composedE + "/x", true},
        {glob("/" + composedE + "/*"), "/" + composedUpperE + "/x", false},
        {glob("/" + composedE + "/*"), "/" + composedE + "/x/y", false},
        {glob("*.TXT"), "/Users/x/notes.TXT", true},
        {glob("*.TXT"), "/Users/x/notes.txt", false},
        {glob("*.TXT"), "/a/b.TXT/c.TXT", true},
        {glob("*.TXT"), "/a/b.TXT/c", false},
        {glob("*.d/config"), "/etc/x.d/config", true},
        {glob("**/id_rsa"), "/home/u/.ssh/id_rsa", true},
        {glob("**/id_rsa"), "/home/u/.ssh/ID_RSA", false},
        {glob("**/id_rsa"), "/home/u/.ssh/id_rsa.pub", false},
        {glob("**/id_rsa"), "id_rsa", false},
        {glob("/a/**/b"), "/a/b", false},
        {glob("/a/**/b"), "/a/x/y/b", true},
        {glob("/a/**/b"), "/A/X/B", false},
        {glob("/home/*/.ssh/id_*.pub"), "/home/u/.ssh/id_rsa.pub", true},
        {glob("/home/*/.ssh/id_*.pub"), "/home/u/.ssh/id_rsa.PUB", false},
        {glob("/home/u/.ssh/id_*"), "/home/u/.ssh/ID_rsa", false},
        {glob("/home/*/.config/locale.conf"), "/home/bob/.config/locale.conf", true},
        {glob("/home/*/.config/locale.conf"), "/home/bob/x/.config/locale.conf", false},
        {glob("/home/*/.config/locale.conf"), "/home//.config/locale.conf", true},
        // Head and tail may not overlap.
        {glob("/a*a"), "/a", false},
        {glob("/a*a"), "/aa", true},
        {glob("**"), "", true},
        {glob("**"), "/any/path", true},
        {glob("*"), "", true},
        {compilePattern("", false), "", true},
        // Other globs: whole path, line terminators included.
        {glob("/a/?"), "/a/b", true},
        {glob("/a/?"), "/A/B", false},
        {glob("/a/?"), "/a/bc", false},
        {glob("/home/*/.config/**"), "/home/bob/.config/x\ny", true},
        {glob("/home/*/.config/**"), "/HOME/bob/.config/x", false},
        {glob("/home/*/.config/**"), "/home/bob/x/.config/y", false},
        {glob("/a/*/b/**"), "/a/x/b/c\nd", true},
        {glob("/a/?.key"), "/a/x.key\n", false},
        // User expressions: searched anywhere.
        {regex("^/etc/.*\\.key$"), "/etc/x.key", true},
        {regex("^/etc/.*\\.key$"), "/ETC/x.KEY", false},
        {regex("ssh"), "/home/u/.ssh/x", true},
        {regex("ssh"), "/home/u/.SSH/x", false},
        {regex("(?i)ssh"), "/home/u/.SSH/x", true},
        {regex("^/etc/"), "/home/etc/", false},
        {regex("^(a|aa)+$"), std::string(40, 'a') + "b", false},
        {regex("caf" + decomposedE), "/caf" + composedE, true},
        {regex("("), "(", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesCompiled(c.pattern, c.path), c.matches)
            << static_cast<int>(c.pattern.patternCase()) << " " << c.pattern.text() << " vs " << c.path;
    }
}

TEST(CompiledPatternTests, OnlyUserExpressionsRunOutOfTime) {
    // The text is "/" followed by 40 "a"s and a "b". "(a|aa)+" can split the a's in exponentially
    // many ways before failing at the end, which exhausts the time allowed. The globs built from
    // many "**" get a definite answer on the same text.
    const std::string bait = "/" + std::string(40, 'a') + "b";
    const struct { CompiledPattern pattern; MatchOutcome outcome; } cases[] = {
        {regex("^/(a|aa)+$"), MatchOutcome::timedOut},
        {regex("^/(a|aa)+b$"), MatchOutcome::match},
        {regex("^/x"), MatchOutcome::noMatch},
        {glob("/**a**a**a**a**a**a**a**c"), MatchOutcome::noMatch},
        {glob("/**a**a**a**a**a**a**a**b"), MatchOutcome::match},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pattern.match(bait), c.outcome) << c.pattern.text();
        // matches reduces the outcome to a bool, so a timeout reads as no match.
        EXPECT_EQ(c.pattern.matches(bait), c.outcome == MatchOutcome::match) << c.pattern.text();
    }
}

TEST(CompiledPatternTests, CopiesShareTheExpression) {
    const CompiledPattern original = regex("^/a/.$");
    const CompiledPattern copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_NE(copy.expression(), nullptr);
    // Equal pointers show that the copy shares the compiled expression instead of compiling it
    // again.
    EXPECT_EQ(copy.expression(), original.expression());
    EXPECT_TRUE(copy.matches("/a/b"));
}
