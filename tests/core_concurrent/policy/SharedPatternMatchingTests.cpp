// Compiled patterns and the pack catalogue are shared by the threads that
// make decisions; these tests run them from many threads at once (and under
// ThreadSanitizer) and compare every answer with a single-threaded one.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/policy/CompiledRegex.hpp"
#include "core/policy/GlobMatcher.hpp"
#include "core/policy/ProtectionPackCatalog.hpp"

using namespace pellmark;

namespace {

// Eight threads run the same work at once, so ThreadSanitizer can see overlapping access to the
// shared objects.
constexpr int threadCount = 8;

// Starts threadCount threads, each with its own copy of work, and joins them all before returning.
// References captured by work therefore stay valid, and counters are final when read.
template <class Work>
void runOnThreads(Work work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
}

} // namespace

TEST(SharedPatternMatchingTests, ThreadsMatchTheSameCompiledPatterns) {
    const std::vector<GlobMatcher::CompiledPattern> patterns{
        GlobMatcher::compilePathPattern(PathPattern::glob("/home/*/.ssh/**")),
        GlobMatcher::compilePathPattern(PathPattern::glob("/home/?lice/.netrc")),
        GlobMatcher::compilePathPattern(PathPattern::regex("^/home/[^/]+/\\.aws/")),
        GlobMatcher::compilePathPattern(PathPattern::regex("^(a|aa)+$")),
        GlobMatcher::compilePathPattern(PathPattern::glob("/home/**/id_rsa")),
        GlobMatcher::compilePathPattern(PathPattern::glob("/h\xC3\xA9/*")),
        GlobMatcher::compilePathPattern(PathPattern::glob("*.pem")),
        // A class meets non-ASCII characters through its shared expression.
        GlobMatcher::compilePathPattern(PathPattern::glob("/?[\\p{Lu}]/*")),
    };
    const std::vector<std::string> paths{
        "/home/alice/.ssh/id_rsa", "/HOME/alice/.netrc", "/home/bob/.aws/credentials", std::string(12, 'a') + "b",
        "/home/x/y/ID_RSA", "/H\xC3\x89/file", "/etc/ssl/key.PEM", "/tmp/other\nline",
    };
    // Answers are computed first on this thread, in pattern-major order. Index k in every thread
    // then walks the same pattern and path pairs.
    std::vector<bool> expected;
    for (const auto& pattern : patterns) {
        for (const auto& path : paths) expected.push_back(pattern.matches(path));
    }

    // Atomic because every thread may increment it.
    std::atomic<int> mismatches = 0;
    runOnThreads([&] {
        // Each thread works on its own copies, which share the expressions.
        const std::vector<GlobMatcher::CompiledPattern> copies = patterns;
        for (int round = 0; round < 100; ++round) {
            std::size_t k = 0;
            for (const auto& pattern : copies) {
                for (const auto& path : paths) {
                    // A copy's matchesCompiled must agree with the original's matches for every
                    // pair.
                    if (GlobMatcher::matchesCompiled(pattern, path) != expected[k++]) ++mismatches;
                }
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(SharedPatternMatchingTests, ThreadsMakeAnExpressionOnItsFirstMatchAtOnce) {
    // The expressions are made on their first match; here every thread
    // may be the first, for each of them.
    const std::vector<std::string> expressions{"secret\\.key$", "^/home/[^/]+/\\.aws/", "(pem|key)$", "^(a|aa)+$"};
    const std::vector<std::string> paths{"/home/u/secret.key", "/home/bob/.aws/credentials", "/etc/ssl/a.pem",
                                         std::string(12, 'a') + "b"};
    // matched objects are used once here to obtain the expected answers. fresh objects come from
    // the same expressions but are never matched before the threads start, so their first matches
    // happen concurrently.
    std::vector<std::shared_ptr<const CompiledRegex>> matched, fresh;
    std::vector<MatchOutcome> expected;
    for (const std::string& expression : expressions) {
        matched.push_back(CompiledRegex::compile(expression, false, CompiledRegex::Mode::search));
        fresh.push_back(CompiledRegex::compile(expression, false, CompiledRegex::Mode::search));
        for (const std::string& path : paths) expected.push_back(matched.back()->match(path));
    }

    std::atomic<int> mismatches = 0;
    runOnThreads([&] {
        // k restarts at zero in each thread, matching expected's order.
        std::size_t k = 0;
        for (const auto& regex : fresh) {
            for (const std::string& path : paths) {
                if (regex->match(path) != expected[k++]) ++mismatches;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(SharedPatternMatchingTests, ThreadsSeeOneCatalogueAndCompileAlike) {
    // A fixed date makes rules built on different threads comparable with ==.
    const std::vector<Rule> reference = ProtectionPackCatalog::descriptor("ssh")->makeCompiledRules(
        "/home/alice/.ssh/**", RuleSource::pack, Date::fromReference(1), std::nullopt);
    std::atomic<int> mismatches = 0;
    runOnThreads([&] {
        const auto& all = ProtectionPackCatalog::all();
        // all() must return one shared catalogue, so its first element has the same address on
        // every call and thread.
        if (&all.front() != &ProtectionPackCatalog::all().front()) ++mismatches;
        if (ProtectionPackCatalog::recommended().size() != 1) ++mismatches;
        const std::vector<Rule> rules = ProtectionPackCatalog::descriptor("ssh")->makeCompiledRules(
            "/home/alice/.ssh/**", RuleSource::pack, Date::fromReference(1), std::nullopt);
        // Rules compiled on any thread must equal the reference built on the main thread.
        if (rules != reference) ++mismatches;
    });
    EXPECT_EQ(mismatches.load(), 0);
}
