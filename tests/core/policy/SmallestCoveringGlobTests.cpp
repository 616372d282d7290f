/*
 * Tests the smallest covering pattern proposed for a list of absolute paths. The answer is empty
 * for no paths, an exact path when all paths are equal, a glob otherwise, or the first
 * non-absolute path. computePreNormalized compares components as given, while compute normalises
 * each path first. Every glob answer is also checked against the normalised paths, both by
 * GlobMatcher::matches and by a compiled pattern.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/policy/GlobMatcher.hpp"
#include "core/policy/PathNormalizer.hpp"
#include "core/policy/SmallestCoveringGlob.hpp"

using namespace pellmark;
using namespace pellmark::SmallestCoveringGlob;

namespace {

using Paths = std::vector<std::string>;

} // namespace

TEST(SmallestCoveringGlobTests, ProposesTheDeepestCoveringGlob) {
    const struct { Paths paths; Result result; } cases[] = {
        {{}, Result::empty()},
        {{"/a/b", "/a/b", "/a/b"}, Result::exactPath("/a/b")},
        {{"/Users/a/.ssh/id_rsa", "/Users/a/.ssh/id_ed25519"}, Result::glob("/Users/a/.ssh/*")},
        {{"/Users/a/.ssh/id_rsa", "/Users/a/.ssh/keys/old"}, Result::glob("/Users/a/.ssh/**")},
        {{"/Users/a", "/etc/hosts"}, Result::glob("/**")},
        {{"/", "/etc"}, Result::glob("/**")},
        // Components compare with regard to case.
        {{"/Users/A/x", "/Users/a/y"}, Result::glob("/Users/**")},
        // One path is the common directory itself: the glob must cover it too.
        {{"/a/b", "/a/b/c"}, Result::glob("/a/**")},
        {{"/a/b/c", "/a/b"}, Result::glob("/a/**")},
        {{"/a", "/a/b/c"}, Result::glob("/**")},
        {{"/a/b/", "/a/b"}, Result::glob("/a/**")},
        {{"/a//b/c", "/a/b/d"}, Result::glob("/a/b/*")},
        {{"/a/x", "relative/x"}, Result::invalidPath("relative/x")},
        {{"~/x"}, Result::invalidPath("~/x")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(computePreNormalized(c.paths), c.result) << ::testing::PrintToString(c.paths);
        // Reversing the input must not change a non-invalid answer.
        Paths reversed(c.paths.rbegin(), c.paths.rend());
        if (c.result.resultCase() != Result::Case::invalidPath) {
            EXPECT_EQ(computePreNormalized(reversed), c.result) << ::testing::PrintToString(reversed);
        }
        if (c.result.resultCase() != Result::Case::glob) continue;
        // The glob covers every path in the form the matchers see.
        for (const std::string& given : c.paths) {
            const std::string path = PathNormalizer::normalize(given);
            EXPECT_TRUE(GlobMatcher::matches(c.result.text(), path)) << c.result.text() << " vs " << path;
            const auto compiled = GlobMatcher::compilePathPattern(PathPattern::glob(c.result.text()));
            EXPECT_TRUE(compiled.matches(path)) << c.result.text() << " vs " << path;
        }
    }
}

TEST(SmallestCoveringGlobTests, ComputeNormalisesFirst) {
    // After normalisation the trailing slash disappears, so both paths are equal and the answer is
    // exact. With "." and ".." resolved, the second call compares /a/x with /a/z.
    EXPECT_EQ(compute({"/a/b/", "/a/b"}), Result::exactPath("/a/b"));
    EXPECT_EQ(compute({"/a/./x", "/a/y/../z"}), Result::glob("/a/*"));
    EXPECT_EQ(compute({"/a/x", "relative/x"}), Result::invalidPath("relative/x"));
    EXPECT_EQ(compute({"~/x"}), Result::invalidPath("~/x"));
    EXPECT_EQ(compute({}), Result::empty());
}
