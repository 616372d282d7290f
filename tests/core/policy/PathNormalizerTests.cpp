/*
 * Checks PathNormalizer's four entry points against tables of inputs and expected outputs.
 * normalize resolves "~" and relative paths against the current user's home and working directory,
 * then collapses separators, "." and "..". normalizeLexically does the same collapsing without
 * consulting either of them. The other two entry points are the case-insensitive form and
 * commonAncestor. Every table row streams its input into the failure message, so a broken case is
 * named.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/policy/HomeDirectory.hpp"
#include "core/policy/PathNormalizer.hpp"
#include "core/policy/TemporaryDirectory.hpp"
#include "foundation/text/UnicodeSamples.hpp"

using namespace pellmark;

namespace {

using pellmark::testing::composedE;
using pellmark::testing::decomposedE;

using namespace std::string_literals;

using WorkingDirectory = pellmark::testing::ScopedWorkingDirectory;

} // namespace

TEST(PathNormalizerTests, CanonicalForm) {
    // Rows cover repeated and trailing slashes, and dot segments, including ".." that would climb
    // above root and stays at "/". Names that merely contain dots are left alone. A NUL byte is
    // written as %00, and decomposedE becomes composedE. An invalid byte, a newline and a
    // non-leading "~" pass through unchanged.
    const struct { std::string path; std::string normalized; } cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"//Users///a/", "/Users/a"},
        {"/a/./b/../c", "/a/c"},
        {"/a/b/", "/a/b"},
        {"/a/.", "/a"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"/a/...", "/a/..."},
        {"/a/.hidden/..x", "/a/.hidden/..x"},
        {"/a\0b"s, "/a%00b"},
        {"/a\0"s, "/a%00"},
        {"/caf" + decomposedE + "/", "/caf" + composedE},
        {"/caf" + decomposedE, "/caf" + composedE},
        {"/caf" + composedE, "/caf" + composedE},
        {"/a\xFF", "/a\xFF"},
        {"/a/~", "/a/~"},
        {"/x/a\nb/", "/x/a\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathNormalizer::normalize(c.path), c.normalized) << c.path;
}

TEST(PathNormalizerTests, CanonicalAsciiPathIsReturnedWithoutCopy) {
    // The string is longer than a small-string buffer, so its characters live on the heap and a
    // move can hand over that same buffer; a short path would sit inline and change address even
    // without a copy.
    std::string path = "/home/someone/projects/tolvane/a-path-longer-than-any-small-string";
    const char* bytes = path.data();
    const std::string normalized = PathNormalizer::normalize(std::move(path));
    // An equal data pointer shows that an already canonical path was moved through untouched
    // rather than rebuilt.
    EXPECT_EQ(normalized.data(), bytes);
}

TEST(PathNormalizerTests, TildeIsTheCurrentUsersHome) {
    const std::optional<std::string>& home = currentUserHomeDirectory();
    ASSERT_TRUE(home);
    // The home must agree with the password database entry for the effective user ID.
    EXPECT_EQ(*home, getpwuid(geteuid())->pw_dir);
    const std::string normalizedHome = PathNormalizer::normalize(*home);
    EXPECT_EQ(PathNormalizer::normalize("~"), normalizedHome);
    EXPECT_EQ(PathNormalizer::normalize("~/"), normalizedHome);
    EXPECT_EQ(PathNormalizer::normalize("~/.ssh//id_rsa"), PathNormalizer::normalize(*home + "/.ssh/id_rsa"));
}

TEST(PathNormalizerTests, RelativePathsStartAtTheWorkingDirectory) {
    const WorkingDirectory directory;
    // The expected result for "../x" comes from parent_path, so ".." applies to the working
    // directory itself: with "/tmp/d", "../x" gives "/tmp/x".
    const std::string parent = std::filesystem::path(directory.path()).parent_path().string();
    const struct { std::string path; std::string normalized; } cases[] = {
        {"a/b/", directory.path() + "/a/b"},
        {".", directory.path()},
        {"./x", directory.path() + "/x"},
        {"../x", parent + "/x"},
        {"**", directory.path() + "/**"},
        // Only "~" alone or "~/" names the home directory.
        {"~user/x", directory.path() + "/~user/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathNormalizer::normalize(c.path), c.normalized) << c.path;
}

TEST(PathNormalizerTests, LexicalFormIgnoresWorkingDirectoryAndHome) {
    const WorkingDirectory directory;
    // "a/.." collapses to "." rather than to empty. Leading ".." segments that nothing cancels are
    // kept for relative paths, while "/.." still becomes "/".
    const struct { std::string path; std::string normalized; } cases[] = {
        {"", ""},
        {"**", "**"},
        {"a//b/", "a/b"},
        {"a/./b/../c", "a/c"},
        {"../x", "../x"},
        {"a/../../x", "../x"},
        {"a/..", "."},
        {"~/x", "~/x"},
        {"~", "~"},
        {"//a//b/./", "/a/b"},
        {"/..", "/"},
        {"rel/caf" + decomposedE, "rel/caf" + composedE},
    };
    for (const auto& c : cases) EXPECT_EQ(PathNormalizer::normalizeLexically(c.path), c.normalized) << c.path;
}

TEST(PathNormalizerTests, CaseInsensitiveForm) {
    // Slashes are collapsed and letters lowercased, and both the two-byte character after "ECOLE/"
    // and decomposedE are expected to come out as composedE.
    EXPECT_EQ(PathNormalizer::normalizeForCaseInsensitiveMatch("//Users/ECOLE/" + "\xC3\x89"s + "t" + decomposedE + "/"),
              "/users/ecole/" + composedE + "t" + composedE);
    // The root locale's mapping: a dotted capital I keeps its dot.
    EXPECT_EQ(PathNormalizer::normalizeForCaseInsensitiveMatch("/\xC4\xB0"), "/i\xCC\x87");
}

TEST(PathNormalizerTests, CommonAncestor) {
    using Optional = std::optional<std::string>;
    const struct { Optional first; Optional second; Optional ancestor; } cases[] = {
        {std::nullopt, "/a", std::nullopt},
        {"/a", std::nullopt, std::nullopt},
        {"*", "/a/b", "*"},
        {"/a/b", "*", "*"},
        {"/a/b/c", "/a/b/d", "/a/b/*"},
        {"/x", "/y", "/*"},
        {"/a/*", "/a/b", "/a/*"},
        {"/a/b*", "/a/bc", "/a/*"},
        {"/", "/", "/*"},
        {"/A/b", "/a/b", "/*"},
        {"rel/a", "rel/b", "rel/*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathNormalizer::commonAncestor(c.first, c.second), c.ancestor)
            << c.first.value_or("(none)") << " " << c.second.value_or("(none)");
    }
}
