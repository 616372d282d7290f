// File names whose bytes are not UTF-8. Decisions are made on the bytes:
// two names that differ only in such a byte must stay two names through
// normalisation, case folding and every kind of pattern, while the
// well-formed parts around them are still composed.
#include <gtest/gtest.h>

#include <string>

#include "core/policy/GlobMatcher.hpp"
#include "core/policy/PathNormalizer.hpp"
#include "foundation/text/CaseInsensitive.hpp"
#include "foundation/text/UnicodeNormalization.hpp"
#include "foundation/text/Utf8.hpp"

#include "foundation/text/UnicodeSamples.hpp"

using namespace pellmark;
using pellmark::testing::composedE;
using pellmark::testing::decomposedE;
using namespace pellmark::GlobMatcher;

namespace {


// The same name with one ill-formed byte: 0xFF, 0xFE, or a lone
// continuation byte.
std::string named(const std::string& before, char byte, const std::string& after = "") {
    // Appends the byte as a single char; with 0x80 this leaves a continuation byte that has no
    // lead byte before it.
    return before + byte + after;
}

} // namespace

// Both normalisers must agree on every row. An ill-formed byte passes through unchanged, trailing
// slashes, doubled slashes and "." components go, and well-formed decomposed characters on either
// side of the byte are composed.
TEST(IllFormedNameTests, NormalisationKeepsTheBytesAndComposesTheRest) {
    const struct { std::string path; std::string normalized; } cases[] = {
        {"/a\xFF", "/a\xFF"},
        {"/a\xFF/", "/a\xFF"},
        {"/a//\xFE/./b", "/a/\xFE/b"},
        {"/caf" + decomposedE + "\xFF", "/caf" + composedE + "\xFF"},
        {"/\xFF" + decomposedE + "/x", "/\xFF" + composedE + "/x"},
        // A mark with nothing well-formed before it stays a lone mark.
        {"/\xFF\xCC\x81", "/\xFF\xCC\x81"},
        {"/a\x80\xC3", "/a\x80\xC3"},
        {"/a\xED\xA0\x80", "/a\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathNormalizer::normalize(c.path), c.normalized) << c.path;
        EXPECT_EQ(PathNormalizer::normalizeLexically(c.path), c.normalized) << c.path;
    }
    // Composition resumes after the ill-formed byte, so a decomposed e on each side of 0xFE is
    // composed separately.
    EXPECT_EQ(precomposedNFC("x" + decomposedE + "\xFE" + decomposedE), "x" + composedE + "\xFE" + composedE);
}

// All three names share their well-formed text and differ only in the final byte: 0xFF, 0xFE or a
// lone 0x80.
TEST(IllFormedNameTests, NamesDifferingInOneIllFormedByteStayDistinct) {
    const std::string first = named("/home/u/secret", '\xFF');
    const std::string second = named("/home/u/secret", '\xFE');
    const std::string third = named("/home/u/secret", '\x80');
    for (const auto& normalize :
         {PathNormalizer::normalize, PathNormalizer::normalizeLexically, PathNormalizer::normalizeForCaseInsensitiveMatch}) {
        EXPECT_NE(normalize(first), normalize(second));
        EXPECT_NE(normalize(first), normalize(third));
        // sanitizeUtf8 puts U+FFFD in place of the byte; none of the normalisers may turn the raw
        // byte and its replacement into the same text.
        EXPECT_NE(normalize(first), normalize(sanitizeUtf8(first)));
    }
    // Case-insensitive normalisation lowers the well-formed letters and leaves 0xFF as it is,
    // which yields exactly the already-lowercase first name.
    EXPECT_EQ(PathNormalizer::normalizeForCaseInsensitiveMatch(named("/HOME/U/Secret", '\xFF')), first);
    EXPECT_FALSE(caseInsensitiveEquals(first, second));
    EXPECT_FALSE(caseInsensitiveEquals(first, sanitizeUtf8(first)));
    EXPECT_TRUE(caseInsensitiveEquals(first, named("/HOME/U/Secret", '\xFF')));
    // The prefix test fails on the differing byte even though every other character would match
    // without regard to case.
    EXPECT_FALSE(caseInsensitiveHasPrefix(named("/x/", '\xFE', "/" + composedE), named("/x/", '\xFF', "/")));
    EXPECT_FALSE(caseInsensitiveHasSuffix(named(composedE + "/", '\xFE'), named("/", '\xFF')));
    EXPECT_TRUE(caseInsensitiveHasSuffix(named(composedE + "/", '\xFF'), named("/", '\xFF')));
}

TEST(IllFormedNameTests, EveryShapeOfPatternMatchesOnlyItsOwnByte) {
    // `own` holds 0xFF where the pattern names it or a wildcard meets it;
    // `other` differs from it in that byte or is not matched otherwise.
    const struct { PathPattern pattern; std::string own; std::string other; } cases[] = {
        {PathPattern::glob(named("/home/u/key", '\xFF')), named("/home/u/key", '\xFF'), named("/home/u/key", '\xFE')},
        {PathPattern::glob(named("*.", '\xFF')), named("a.", '\xFF'), named("a.", '\xFE')},
        {PathPattern::glob(named("/home/", '\xFF', "/**")), named("/home/", '\xFF', "/a/b"), named("/home/", '\xFE', "/a/b")},
        {PathPattern::glob(named("/home/", '\xFF', "/*")), named("/home/", '\xFF', "/a"), named("/home/", '\xFE', "/a")},
        {PathPattern::glob(named("**/key", '\xFF')), named("/home/u/key", '\xFF'), named("/home/u/key", '\xFE')},
        {PathPattern::glob(named("/home/*/key", '\xFF')), named("/home/u/key", '\xFF'), named("/home/u/key", '\xFE')},
        {PathPattern::glob(named("/home/**/key", '\xFF')), named("/home/u/v/key", '\xFF'), named("/home/u/v/key", '\xFE')},
        {PathPattern::glob(named("/home/?/key", '\xFF')), named("/home/u/key", '\xFF'), named("/home/u/key", '\xFE')},
        {PathPattern::glob(named("/home/u/?[", '\xFF', "]")), named("/home/u/a", '\xFF'), named("/home/u/a", '\xFE')},
        {PathPattern::glob("/home/u/?"), named("/home/u/", '\xFF'), "/home/u/ab"},
        {PathPattern::regex(named("/key", '\xFF', "$")), named("/home/u/key", '\xFF'), named("/home/u/key", '\xFE')},
        {PathPattern::regex("/key.$"), named("/home/u/key", '\xFF'), named("/home/u/key", '\xFF', "x")},
    };
    // Each pattern is compiled once and tested against the path that carries its own byte and the
    // path that must not match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.pattern());
        const CompiledPattern compiled = compilePathPattern(c.pattern);
        EXPECT_TRUE(matchesCompiled(compiled, c.own));
        EXPECT_FALSE(matchesCompiled(compiled, c.other));
        // Nor, when the pattern names the byte, the name with U+FFFD in its place.
        if (c.pattern.pattern().find('\xFF') != std::string::npos) {
            EXPECT_FALSE(matchesCompiled(compiled, sanitizeUtf8(c.own)));
        }
        // Each pattern is also matched through the direct entry point of its kind, so the compiled
        // and uncompiled paths must give the same answers.
        if (c.pattern.kind() == PathPattern::Kind::glob) {
            EXPECT_TRUE(GlobMatcher::matches(c.pattern.pattern(), c.own));
            EXPECT_FALSE(GlobMatcher::matches(c.pattern.pattern(), c.other));
        } else {
            EXPECT_TRUE(matchesRegex(c.pattern.pattern(), c.own));
            EXPECT_FALSE(matchesRegex(c.pattern.pattern(), c.other));
        }
    }
}

// Each well-formed character becomes its UTF-16 form, and each byte outside a well-formed sequence
// becomes 0xDC00 plus the byte, so 0xFF becomes 0xDCFF. A truncated sequence such as E2 82 is
// escaped byte by byte.
TEST(IllFormedNameTests, Utf16KeepsEveryByteApart) {
    const struct { std::string bytes; std::u16string units; } cases[] = {
        {"a", u"a"},
        {composedE, u"\u00E9"},
        {"\xF0\x9F\x94\x91", u"\U0001F511"},
        {"a\xFF", u"a\xDCFF"},
        {"\xFE" + composedE, u"\xDCFE\u00E9"},
        {"\xE2\x82", u"\xDCE2\xDC82"},
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16KeepingInvalidBytes(c.bytes), c.units) << c.bytes;
    }
    // escapedByte gives the byte back for 0xDC80 but nothing for 0xDC7F just below it, for 0xDD00
    // past the 0xDCxx block, or for an ordinary letter.
    EXPECT_EQ(escapedByte(u'\xDC7F'), std::nullopt);
    EXPECT_EQ(escapedByte(u'\xDD00'), std::nullopt);
    EXPECT_EQ(escapedByte(u'a'), std::nullopt);
    EXPECT_EQ(escapedByte(u'\xDC80'), '\x80');
}
