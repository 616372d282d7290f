// The daemon and the extension together on fanotify: rules stored in the
// database decide real programs' opens, and what the extension saw comes
// back into the database as activity, daily statistics and the
// application's counters. A rule set changed in the database reaches the
// extension when something pushes it; without the application, only a
// registration does, and a daemon that starts again is what makes the
// extension register again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "support/AsyncTestSupport.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t deniedCode = 2;
constexpr std::int64_t allowedCode = 1;
constexpr std::int64_t globalRuleCode = 2;

TEST_F(GuardedDaemonE2ETest, ADenyRuleStoredBeforeStartRefusesCatWhileItsNeighbourOpens) {
    const std::string secret = guardedFile("secret", "top secret\n");
    const std::string neighbour = guardedFile("neighbour", "neighbour text\n");
    database_.create();
    const std::string ruleId = database_.insertDenyRule(secret);
    ASSERT_TRUE(startDaemon());
    startExtension();
    ASSERT_TRUE(waitUntilDenied(secret));

    const auto catRan = std::chrono::steady_clock::now();
    EXPECT_EQ(cat(secret), refusedCat(secret));
    EXPECT_EQ(cat(neighbour), (std::vector<std::string>{"neighbour text", "status=0"}));

    // The extension sends every 100 ms and the daemon writes every 250 ms:
    // the event is stored within about a second. The bound asserted is far
    // looser, for a loaded machine; the time taken is reported.
    ASSERT_TRUE(eventually([&] { return database_.firstActivity(cat_, secret).has_value(); }, waitLimit, 50ms));
    const auto stored = std::chrono::steady_clock::now() - catRan;
    RecordProperty("millisecondsUntilStored",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stored).count()));
    EXPECT_LT(stored, 10s);
    const auto denied = *database_.firstActivity(cat_, secret);
    EXPECT_EQ(denied.decision, deniedCode);
    EXPECT_EQ(denied.decisionSourceType, globalRuleCode);
    EXPECT_EQ(denied.ruleId, ruleId);
    ASSERT_TRUE(eventually([&] { return database_.firstActivity(cat_, neighbour).has_value(); }, waitLimit, 50ms));
    EXPECT_EQ(database_.firstActivity(cat_, neighbour)->decision, allowedCode);

    // The statistics and the observed-application counters are written
    // every 5 s; each cat opened one guarded file once.
    const StoredCounts oneOfEach{.blocked = 1, .allowed = 1, .total = 2};
    EXPECT_TRUE(eventually([&] { return database_.dailyOpenCounts(cat_) == oneOfEach; }, waitLimit, 200ms))
        << "daily_stats of cat: " << ::testing::PrintToString(database_.dailyOpenCounts(cat_));
    const auto counted = std::chrono::steady_clock::now() - catRan;
    RecordProperty("millisecondsUntilCounted",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(counted).count()));
    EXPECT_LT(counted, 30s);
    const auto catProfile = [&]() -> std::optional<StoredProfile> {
        for (const auto& profile : database_.profiles()) {
            if (profile.identityValue.ends_with("cat")) return profile;
        }
        return std::nullopt;
    };
    EXPECT_TRUE(eventually([&] { return catProfile() && catProfile()->counts == oneOfEach; }, waitLimit, 200ms));
}

TEST_F(GuardedDaemonE2ETest, ARestartedDaemonResyncsTheExtensionWithTheRulesStoredMeanwhile) {
    const std::string secret = guardedFile("secret", "top secret\n");
    const std::string neighbour = guardedFile("neighbour", "neighbour text\n");
    database_.create();
    database_.insertDenyRule(secret);
    ASSERT_TRUE(startDaemon());
    startExtension();
    ASSERT_TRUE(waitUntilDenied(secret));

    // Stored, but nothing pushed it: the extension decides from the set it has.
    database_.insertDenyRule(neighbour);
    EXPECT_EQ(cat(neighbour), (std::vector<std::string>{"neighbour text", "status=0"}));

    ASSERT_EQ(stopDaemon(), 0);
    // Without a daemon the extension guards on with its rules.
    EXPECT_EQ(cat(secret), refusedCat(secret));

    ASSERT_TRUE(startDaemon());
    // The new daemon announces its listener, the extension registers again
    // and receives the stored rules: the next open is decided by them.
    EXPECT_TRUE(eventually([&] { return cat(neighbour) == refusedCat(neighbour); }, waitLimit, 100ms));
    EXPECT_EQ(cat(secret), refusedCat(secret));
    EXPECT_GE(daemon_->countInLog("Extension health registration: success"), 1u);
}

TEST_F(GuardedDaemonE2ETest, FilesWithOddNamesAreDeniedAndTheirEventsKeepTheNamesByteForByte) {
    const std::vector<std::string> names = {
        "with space",
        "line\nbreak",
        "caf\xc3\xa9",              // a precomposed non-ASCII letter
        "byte-\xff-is-not-utf-8",   // a byte no UTF-8 text holds
    };
    database_.create();
    std::map<std::string, std::string> ruleOf; // path -> rule id
    for (const auto& name : names) {
        const std::string path = guardedFile(name, "odd\n");
        ruleOf[path] = database_.insertDenyRule(path);
    }
    const std::string neighbour = guardedFile("plain", "plain text\n");
    ASSERT_TRUE(startDaemon());
    startExtension();
    ASSERT_TRUE(waitUntilDenied(ruleOf.begin()->first));

    for (const auto& [path, rule] : ruleOf) {
        SCOPED_TRACE(::testing::PrintToString(path));
        // cat quotes such names in its message; the end and the status say it.
        const auto lines = cat(path);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines[lines.size() - 2].ends_with(": Operation not permitted")) << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), "status=1");
    }
    EXPECT_EQ(cat(neighbour), (std::vector<std::string>{"plain text", "status=0"}));

    // Read back as stored bytes: each name exactly, with its own rule.
    const auto deniedForCat = [&] {
        std::map<std::string, std::optional<std::string>> found;
        for (const auto& row : database_.activity()) {
            if (row.processPath == cat_ && row.decision == deniedCode) found[row.targetPath] = row.ruleId;
        }
        return found;
    };
    std::map<std::string, std::optional<std::string>> expected;
    for (const auto& [path, rule] : ruleOf) expected[path] = rule;
    EXPECT_TRUE(eventually([&] { return deniedForCat() == expected; }, waitLimit, 100ms))
        << ::testing::PrintToString(deniedForCat());
}

} // namespace
} // namespace pellmark::testing
