/*
 * Tests the builder that turns deferred events into proposed bulk rule patterns. patterns files
 * each event under a grouping glob, counts reads and writes, keeps sample paths and puts the
 * largest groups first. displayGlob shows a path under home with ~, and targetPattern gives the
 * stored form that GlobMatcher compiles.
 */
#include <gtest/gtest.h>

#include "app/model/ActivityEventFactory.hpp"
#include "app/dashboard/BulkDecisionPatternBuilder.hpp"
#include "core/policy/GlobMatcher.hpp"

using namespace pellmark;
using pellmark::apptest::deferredAllow;
using pellmark::apptest::deferredDeny;
using pellmark::apptest::makeEvent;
namespace Builder = pellmark::BulkDecisionPatternBuilder;

namespace {

// The home folder handed to every builder call, which decides both grouping and ~ display.
const std::string home = "/home/u";

ActivityEvent pendingOn(std::string target, ESEventType type = ESEventType::authOpen) {
    // A pending event from one process: a deferred deny at time 1 on the given target.
    return makeEvent("/usr/bin/tool", std::move(target), 1, deferredDeny, type);
}

TEST(BulkDecisionPatternBuilderTest, DecidedEventsNeedNoPattern) {
    // Allowed or denied events are settled already, so no pattern is proposed for them.
    EXPECT_TRUE(Builder::patterns({makeEvent("/p", "/etc/x", 1, Decision::allow()),
                                   makeEvent("/p", "/etc/y", 1, Decision::deny())}, home).empty());
}

TEST(BulkDecisionPatternBuilderTest, FilesOfOneFolderFormOnePattern) {
    // a.txt appears twice and counts as two reads but one sample, and the notifyWrite event counts
    // as a write.
    const auto patterns = Builder::patterns({pendingOn("/home/u/Documents/a.txt"), pendingOn("/home/u/Documents/a.txt"),
                                             pendingOn("/home/u/Documents/b.txt", ESEventType::notifyWrite)},
                                            home);
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0].pathGlob, "/home/u/Documents/**");
    EXPECT_EQ(Builder::displayGlob(patterns[0], home), "~/Documents/**");
    EXPECT_EQ(patterns[0].actionCounts.reads, 2);
    EXPECT_EQ(patterns[0].actionCounts.writes, 1);
    EXPECT_EQ(patterns[0].samplePaths, (std::vector<std::string>{"/home/u/Documents/a.txt", "/home/u/Documents/b.txt"}));
}

struct GlobCase {
    std::string target, glob;
};

TEST(BulkDecisionPatternBuilderTest, GroupingGlobs) {
    const GlobCase cases[] = {
        {"/home/u/notes.txt", "/home/u/notes.txt"}, {"/a", "/a"},
        {"/home/u", "/home/**"},                     {"/home/u2/x", "/home/u2/**"},
        {"/etc/ssh/sshd_config", "/etc/ssh/**"},     {"/", "/**"},
    };
    for (const auto& c : cases) EXPECT_EQ(Builder::groupingGlob(c.target, home), c.glob) << c.target;
}

TEST(BulkDecisionPatternBuilderTest, OneFileProposesItselfAndLargestGroupsComeFirst) {
    // Groups of 1, 2 and 8 files; the 8-file group keeps only 5 samples, and the lone /var/tmp
    // file proposes its own path.
    std::vector<ActivityEvent> events{pendingOn("/var/tmp/c")};
    for (int i = 0; i < 2; ++i) events.push_back(pendingOn("/var/log/" + std::string(1, char('a' + i))));
    for (int i = 0; i < 8; ++i) events.push_back(pendingOn("/srv/" + std::to_string(i)));
    const auto patterns = Builder::patterns(events, home);
    ASSERT_EQ(patterns.size(), 3u);
    EXPECT_EQ(patterns[0].pathGlob, "/srv/**");
    EXPECT_EQ(patterns[0].samplePaths.size(), 5u);
    EXPECT_EQ(patterns[0].eventCount, 8);
    EXPECT_EQ(patterns[1].pathGlob, "/var/log/**");
    EXPECT_EQ(patterns[2].pathGlob, "/var/tmp/c");
}

TEST(BulkDecisionPatternBuilderTest, IdentityComesFromTheFirstEventOnly) {
    auto later = pendingOn("/etc/a");
    // Only the second event carries a team id, and the pattern leaves it unset.
    later.processInfo = ProcessInfo{};
    later.processInfo->teamId = "TEAM";
    const auto patterns = Builder::patterns({pendingOn("/etc/b"), later}, home);
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_FALSE(patterns[0].teamId);
}

// Mended: the stored pattern is absolute and matches the files it came from,
// also where a name holds wildcard characters.
TEST(BulkDecisionPatternBuilderTest, StoredPatternsMatchTheFilesTheyCameFrom) {
    // Two files in one folder, a single file in home, a folder with brackets in its name, and a
    // file named *; each must give one absolute pattern that matches its own files and not an
    // unrelated path in home.
    const std::vector<std::vector<std::string>> groups{
        {"/home/u/Documents/Taxes/2023.pdf", "/home/u/Documents/Taxes/2024.pdf"},
        {"/home/u/notes.txt"},
        {"/home/u/odd[1]/a", "/home/u/odd[1]/b"},
        {"/home/u/*"},
    };
    for (const auto& files : groups) {
        std::vector<ActivityEvent> events;
        for (const auto& file : files) events.push_back(makeEvent("/usr/bin/tool", file, 1, deferredAllow));
        const auto patterns = Builder::patterns(events, home);
        ASSERT_EQ(patterns.size(), 1u) << files.front();
        // The stored pattern is compiled as the daemon's matcher would, not the pathGlob string
        // itself.
        const auto compiled = GlobMatcher::compilePathPattern(Builder::targetPattern(patterns[0]));
        for (const auto& file : files) EXPECT_TRUE(GlobMatcher::matchesCompiled(compiled, file)) << file;
        EXPECT_FALSE(GlobMatcher::matchesCompiled(compiled, "/home/u/other/secret")) << files.front();
        EXPECT_FALSE(patterns[0].pathGlob.starts_with("~")) << files.front();
    }
}

} // namespace
