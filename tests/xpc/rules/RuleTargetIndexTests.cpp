// The target index against the patterns' own tests: every rule whose
// target matches a path (or may, having run out of time) is among the
// path's candidates, in rank order and once; and the index does narrow
// the candidates down.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/policy/GlobMatcher.hpp"
#include "core/policy/PlainTextRegex.hpp"
#include "xpc/rules/CandidateMerge.hpp"
#include "xpc/rules/RegexTextIndex.hpp"
#include "xpc/rules/RuleTargetIndex.hpp"

using namespace pellmark;

namespace {

using Kind = RuleTargetKey::Kind;

// The any pattern has no compiled form, so it yields nullopt, which RuleTargetKey::of turns into
// an every-path key, as the first case of the key test shows.
std::optional<GlobMatcher::CompiledPattern> compiled(const PathPattern& pattern) {
    if (pattern.isAny()) return std::nullopt;
    return GlobMatcher::compilePathPattern(pattern);
}

// Pulls ranks until next() returns an empty optional; by the merge test below, they come out
// rising and without repeats.
std::vector<std::uint32_t> drain(CandidateMerge& merge) {
    std::vector<std::uint32_t> ranks;
    while (const std::optional<std::uint32_t> rank = merge.next()) ranks.push_back(*rank);
    return ranks;
}

// Indexed patterns, one rule each, ranked in this order.
class IndexedTargets {
public:
    // Rank i is patterns_[i], because compiled_ and the keys are built in the same order. Every
    // push_back into compiled_ finishes before the first key is made, since a reallocation would
    // move the compiled patterns that the keys and the index look into.
    explicit IndexedTargets(std::vector<PathPattern> patterns) : patterns_(std::move(patterns)) {
        for (const PathPattern& pattern : patterns_) compiled_.push_back(compiled(pattern));
        std::vector<RuleTargetKey> keys;
        for (const auto& pattern : compiled_) keys.push_back(RuleTargetKey::of(pattern));
        index_ = RuleTargetIndex(std::move(keys));
    }

    // Runs the index for one path into a fresh merge, so the result holds only this path's
    // candidate ranks, in the merge's rising order.
    std::vector<std::uint32_t> candidates(const std::string& path) const {
        CandidateMerge merge;
        index_.collect(path, merge);
        return drain(merge);
    }

    // The ranks of the patterns the plain test does not turn away.
    std::vector<std::uint32_t> mayMatch(const std::string& path) const {
        std::vector<std::uint32_t> ranks;
        for (std::uint32_t rank = 0; rank < compiled_.size(); ++rank) {
            const auto& pattern = compiled_[rank];
            // An empty optional is the any pattern, which fits every path. Any outcome other than
            // noMatch also counts, such as one that could not finish in time, so these are the
            // ranks the index must never leave out.
            if (!pattern || pattern->match(path) != MatchOutcome::noMatch) ranks.push_back(rank);
        }
        return ranks;
    }

    // Gives the position of the first equal pattern. A pattern not in the list yields
    // patterns_.size(), which no candidate can equal.
    std::uint32_t rankOf(const PathPattern& pattern) const {
        return static_cast<std::uint32_t>(std::find(patterns_.begin(), patterns_.end(), pattern) - patterns_.begin());
    }

private:
    std::vector<PathPattern> patterns_;
    // Stays where it is: the index keeps views into it.
    std::vector<std::optional<GlobMatcher::CompiledPattern>> compiled_;
    RuleTargetIndex index_;
};

// The same letter in the two byte spellings the names give, so that a pattern written one way is
// tried against a path written the other way.
const std::string decomposedE = "e\xCC\x81";
const std::string composedE = "\xC3\xA9";

// Each pattern's position is its rank. The list mixes every key kind with odd input: bytes outside
// plain text, an unclosed bracket, an empty glob, a trailing carriage return and newline, a
// case-folding regex and a lone parenthesis as a regex.
const std::vector<PathPattern> patterns = {
    PathPattern::any(),
    PathPattern::glob("/home/u/.ssh/**"),
    PathPattern::glob("/home/u/.ssh/*"),
    PathPattern::glob("/home/u/.ssh/id_rsa"),
    PathPattern::glob("*.pem"),
    PathPattern::glob("*.tar.gz"),
    PathPattern::glob("**/id_rsa"),
    PathPattern::glob("*/config"),
    PathPattern::glob("*.d/config"),
    PathPattern::glob("/home/*/.ssh/*"),
    PathPattern::glob("/home/?/.ssh/*"),
    PathPattern::glob("/home/u/[abc]*.txt"),
    PathPattern::glob("/a/**/b/*.c"),
    PathPattern::glob("**"),
    PathPattern::glob("*"),
    PathPattern::glob("/**"),
    PathPattern::glob("/*"),
    PathPattern::glob("**/"),
    PathPattern::glob("foo*bar"),
    PathPattern::glob("rel/**"),
    PathPattern::glob("/home/u/doc*"),
    PathPattern::glob("/home/u/*.PEM"),
    PathPattern::glob("/caf" + decomposedE + "/**"),
    PathPattern::glob("/a/*\xCC\x81"),
    PathPattern::glob("/x/\xFF*"),
    PathPattern::glob("/x/*\xFE"),
    PathPattern::glob("/a/*[x"),
    PathPattern::glob(""),
    PathPattern::glob("/home/u/**/x.key"),
    PathPattern::glob("*\r\n"),
    PathPattern::glob("/t/*."),
    PathPattern::glob("/t/*/"),
    PathPattern::glob("/t/*[0-9]"),
    PathPattern::glob("*[.]pem"),
    PathPattern::glob("**/.ssh/id_*"),
    PathPattern::glob("/etc/passwd"),
    PathPattern::regex("secret\\.key$"),
    PathPattern::regex("\\.aws/"),
    PathPattern::regex("ssh$"),
    PathPattern::regex("^/etc/passwd$"),
    PathPattern::regex("id_.*"),
    PathPattern::regex("(?i)ID_RSA"),
    PathPattern::regex("^$"),
    PathPattern::regex("\\.ssh/id_rsa"),
    PathPattern::regex("^/home/u/\\.ssh/"),
    PathPattern::regex("("),
};

// Every path meets every pattern above. The last two are longer than
// PlainTextRegex::maxPathLengthWithinTimeLimit, so, as the regex text test shows, every regex rule
// must come back as a candidate for them.
const std::vector<std::string> paths = {
    "/home/u/.ssh/id_rsa",
    "/home/u/.ssh/config",
    "/home/u/.ssh/sub/id_rsa",
    "/home/u/doc.pem",
    "/home/u/DOC.PEM",
    "/home/u/a.tar.gz",
    "/etc/passwd",
    "/etc/ssh.d/config",
    "/home/v/.ssh/x",
    "/home/u/abc.txt",
    "/a/q/b/z.c",
    "/a/b/z.c",
    "/",
    "",
    "rel/x",
    "foobar",
    "foo/bar",
    "/home/u/secret.key",
    "/home/u/secret.key\n",
    "/x/.aws/creds",
    "/caf" + composedE + "/x",
    "/caf" + decomposedE + "/x",
    "/a/*\xCC\x81",
    "/a/x\xCC\x81",
    "/x/\xFF\xFE",
    "/x/\xC3\xBF",
    "/t/a.",
    "/t/a/",
    "/t/a7",
    "/home/u/x/y/x.key",
    "/home/u/doc",
    "/tmp/x\r\n",
    "(",
    "/a/*[x",
    std::string(PlainTextRegex::maxPathLengthWithinTimeLimit, 'a') + "/secret.key",
    std::string(PlainTextRegex::maxPathLengthWithinTimeLimit, 'a') + "/x",
};

} // namespace

TEST(RuleTargetIndexTests, KeysNameWhatEveryMatchedPathHas) {
    const struct {
        PathPattern pattern;
        Kind kind;
        std::string text;
    } cases[] = {
        {PathPattern::any(), Kind::everyPath, ""},
        {PathPattern::glob("*"), Kind::everyPath, ""},
        {PathPattern::glob("/etc/hosts"), Kind::exactPath, "/etc/hosts"},
        {PathPattern::glob("/usr/lib/**"), Kind::directory, "/usr/lib/"},
        {PathPattern::glob("/etc/ssh/*"), Kind::directory, "/etc/ssh/"},
        {PathPattern::glob("/usr/share/icu/icudt*.dat"), Kind::directory, "/usr/share/icu/"},
        {PathPattern::glob("/home/**/id_rsa"), Kind::directory, "/home/"},
        {PathPattern::glob("/home/?/.ssh/*"), Kind::directory, "/home/"},
        {PathPattern::glob("*.TXT"), Kind::extension, "TXT"},
        {PathPattern::glob("*.tar.gz"), Kind::extension, "gz"},
        {PathPattern::glob("*.d/config"), Kind::lastComponent, "config"},
        {PathPattern::glob("**/id_rsa"), Kind::lastComponent, "id_rsa"},
        {PathPattern::glob("**/.ssh/id_*"), Kind::everyPath, ""},
        {PathPattern::glob("*[.]pem"), Kind::everyPath, ""},
        // Only the root: a tail narrows down better.
        {PathPattern::glob("/*.pem"), Kind::extension, "pem"},
        {PathPattern::glob("/*"), Kind::directory, "/"},
        {PathPattern::glob("**"), Kind::everyPath, ""},
        {PathPattern::glob("foo*bar"), Kind::everyPath, ""},
        {PathPattern::regex("secret\\.key$"), Kind::regexText, "secret.key"},
        {PathPattern::regex("id_.*"), Kind::everyPath, ""},
        {PathPattern::regex("("), Kind::exactPath, "("},
    };
    for (const auto& c : cases) {
        const auto pattern = compiled(c.pattern);
        const RuleTargetKey key = RuleTargetKey::of(pattern);
        EXPECT_EQ(key.kind, c.kind) << c.pattern.stringValue();
        // Regex keys keep their text in regexText and the others in text, which is built into a
        // std::string so both sides compare as strings.
        EXPECT_EQ(key.kind == Kind::regexText ? key.regexText : std::string(key.text), c.text) << c.pattern.stringValue();
    }
}

// For each path the candidates must be sorted, free of repeats, and hold every rank mayMatch
// gives; once the list is sorted, adjacent_find is enough to find repeats. Messages cut paths to
// 40 characters so the long paths stay readable.
TEST(RuleTargetIndexTests, CandidatesHoldEveryRuleThatMayMatchInRankOrder) {
    const IndexedTargets index(patterns);
    for (const std::string& path : paths) {
        const std::vector<std::uint32_t> candidates = index.candidates(path);
        EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end())) << path.substr(0, 40);
        EXPECT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end()) << path.substr(0, 40);
        for (const std::uint32_t rank : index.mayMatch(path)) {
            EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), rank))
                << patterns[rank].stringValue() << " on " << path.substr(0, 40);
        }
    }
}

// Each case pairs a path with a rule whose key it cannot meet. For example, "/etc/passwd" has no
// "pem" extension and does not start with "/home/u/.ssh/". A list that simply held every rank
// would pass the previous test but fail this one.
TEST(RuleTargetIndexTests, CandidatesLeaveOutRulesForOtherPaths) {
    const IndexedTargets index(patterns);
    const struct {
        std::string path;
        PathPattern leftOut;
    } cases[] = {
        {"/etc/passwd", PathPattern::glob("/home/u/.ssh/**")},
        {"/etc/passwd", PathPattern::glob("/home/u/.ssh/id_rsa")},
        {"/etc/passwd", PathPattern::glob("*.pem")},
        {"/etc/passwd", PathPattern::glob("**/id_rsa")},
        {"/etc/passwd", PathPattern::regex("secret\\.key$")},
        {"/home/u/doc.pem", PathPattern::glob("/etc/passwd")},
        {"/home/u/doc.pem", PathPattern::glob("*.tar.gz")},
        {"/home/u/doc.pem", PathPattern::regex("\\.aws/")},
        {"/home/u/doc.pem", PathPattern::glob("/home/u/.ssh/**")},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint32_t> candidates = index.candidates(c.path);
        EXPECT_FALSE(std::binary_search(candidates.begin(), candidates.end(), index.rankOf(c.leftOut)))
            << c.leftOut.stringValue() << " on " << c.path;
    }
}

// Inputs may repeat a rank within one list (4 in first), share ranks across lists (4 and 9) or be
// empty, and buffer() is a list the merge owns itself. The union, once each and rising, is {0, 1,
// 2, 4, 9, 10}; after clear() nothing is handed out.
TEST(RuleTargetIndexTests, MergeHandsOutEachRankOnceInRisingOrder) {
    const std::vector<std::uint32_t> first = {1, 4, 4, 9};
    const std::vector<std::uint32_t> second = {0, 4, 10};
    const std::vector<std::uint32_t> empty;
    CandidateMerge merge;
    merge.add(first);
    merge.add(empty);
    merge.add(second);
    merge.buffer() = {2, 9};
    merge.add(merge.buffer());
    EXPECT_EQ(drain(merge), (std::vector<std::uint32_t>{0, 1, 2, 4, 9, 10}));
    merge.clear();
    EXPECT_EQ(drain(merge), std::vector<std::uint32_t>{});
}

// The lambda seeds the list with 100 and strips it afterwards, so the test also checks that
// collect appends after what is already there.
TEST(RuleTargetIndexTests, RegexTextsAreFoundByTheirRarestGram) {
    const RegexTextIndex index({{3, "secret1.key"}, {5, "secret2.key"}, {8, "key"}, {9, ""}, {12, "t1.ke"}});
    const auto found = [&](std::string_view path) {
        std::vector<std::uint32_t> ranks = {100};
        index.collect(path, ranks);
        return std::vector<std::uint32_t>(ranks.begin() + 1, ranks.end());
    };
    // "/a/secret1.key" holds "secret1.key", "key" and "t1.ke", and the empty text 9 is found in
    // every path, even "/a". A text met twice, as in the next line, still gives its rank once.
    EXPECT_EQ(found("/a/secret1.key"), (std::vector<std::uint32_t>{3, 8, 9, 12}));
    EXPECT_EQ(found("/a/secret2.key/secret2.key"), (std::vector<std::uint32_t>{5, 8, 9}));
    EXPECT_EQ(found("/a/secret3.key"), (std::vector<std::uint32_t>{8, 9}));
    EXPECT_EQ(found("/a"), (std::vector<std::uint32_t>{9}));
    // Too long to vouch that an expression finishes in time: every one.
    const std::string longPath(PlainTextRegex::maxPathLengthWithinTimeLimit + 1, 'a');
    EXPECT_EQ(found(longPath), (std::vector<std::uint32_t>{3, 5, 8, 9, 12}));
}
