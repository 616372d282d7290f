// The request service of the real daemon over its real application socket,
// with app_client_peer (signed as the application) as the client: every
// request of the interface answered in its form (data or an error, never
// both; "none" where a request finds nothing), bad input answered with a
// clear error, a killed client leaving nothing behind, and a client of
// another user refused before any request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "platform/system/UserAccounts.hpp"
#include "support/ReachableProgramCopy.hpp"
#include "xpc_link/LinkTestData.hpp"

namespace pellmark::testing {
namespace {

// The peer's lines up to "end".
std::vector<std::string> peerLines(ChildProcess& peer) {
    // Stops at "end" or when no line comes within waitLimit, and "end" itself is not kept. A peer
    // that stops early therefore gives a shorter list, which the size check in expectForms then
    // reports.
    std::vector<std::string> lines;
    while (const auto line = peer.readLine(waitLimit)) {
        if (*line == "end") break;
        lines.push_back(*line);
    }
    return lines;
}

// A peer line is the selector, one space, then the form, which must match the regular expression
// as a whole because regex_match anchors both ends.
struct ExpectedForm {
    std::string selector;
    // What follows the selector, as a regular expression.
    std::string form;
};

// In the interface's order.
const std::vector<ExpectedForm> everyRequest{
    {"getRulesWithReply:", R"(data:\d+:\[.* -)"},
    {"getEffectivePolicyWithReply:", R"(data:\d+:\[.* -)"},
    {"explainEffectivePolicyFor:withReply:", R"(data:\d+:\{.*Decision Explanation.* -)"},
    {"getAlertDetailWithId:withReply:", "- -"},
    {"subscribeToAlertsWithReply:", "true -"},
    {"unsubscribeFromAlertsWithReply:", "true -"},
    {"getAlertSuppressionsWithOccurrenceID:withReply:", "- error:11:Unknown alert occurrence ID"},
    {"createAlertSuppressionWithOccurrenceID:scope:withReply:", "- error:11:Unknown alert occurrence ID"},
    {"deleteAlertSuppressionWithId:withReply:", "false error:11:Unknown alert suppression ID"},
    {"addRule:withReply:", R"(data:\d+:\{"created":.* -)"},
    {"addRules:withReply:", R"(data:2:\[\] -)"},
    {"updateRule:withReply:", "true -"},
    {"deleteRuleWithId:withReply:", "true -"},
    {"getAppliedProtectionPacksWithReply:", R"(data:\d+:\[.* -)"},
    {"getCompiledProtectionPackDetailWithId:withReply:", "data:0: -"},
    {"applyProtectionPack:withReply:", R"(data:\d+:\{.*"packID":"netrc".* -)"},
    {"removeProtectionPackWithId:withReply:", "true -"},
    {"pingWithReply:", "text:PellmarkDaemon v1.0.0 - OK"},
    {"getDaemonVersionWithReply:", "text:.+"},
    {"isExtensionConnectedWithReply:", "false"},
    {"getExtensionSyncStatusWithReply:", "text:disconnected"},
    {"getExtensionRuntimeStatusWithReply:", "text:unknown"},
    {"requestExtensionRuntimeRefreshWithReply:", "false"},
    {"subscribeToActivity:withReply:", "true -"},
    {"unsubscribeFromActivityWithReply:", "true -"},
    // Not subscribed any more: false, and no error.
    {"pauseActivityStreamWithReply:", "false -"},
    {"resumeActivityStreamWithReply:", "false -"},
    {"queryActivity:limit:offset:withReply:", R"(data:\d+:\[.*\] int:\d+ -)"},
    {"getActivityCount:withReply:", R"(int:\d+ -)"},
    {"clearActivityWithReply:", "true -"},
    {"getSettingsWithReply:", R"(data:\d+:\{.*"untrustedDefaultHandling":"pending_block".* -)"},
    {"getRecoveryInfoWithReply:", "data:0: -"},
    {"acknowledgeRecoveryWithReply:", "true -"},
    {"updateSettings:withReply:", "true -"},
    {"getStats:withReply:", R"(data:\d+:\{.*"period":"today".* -)"},
    {"getProfilesWithReply:", R"(data:\d+:\[.* -)"},
    {"updateProfile:withReply:", R"(data:\d+:\{.*"displayName":"Peer".* -)"},
    {"getProfileIDsWithRulesWithReply:", R"(data:\d+:\[.* -)"},
    {"findOrCreateProfileWithBundlePath:withReply:", R"(data:\d+:\{.*"identityTier":"path".* -)"},
    {"getSigningInfoWithBundlePath:withReply:", R"(data:\d+:.+ -)"},
    {"migrateRulesIdentityWithProfileID:identityTier:identityValue:withReply:", "true int:0 -"},
};

// The answers are compared by position with the lines after the "bad input" marker, so the order
// must follow the peer's order. addRule:withReply: appears several times, each time for a
// different bad rule.
const std::vector<ExpectedForm> badInput{
    {"addRule:withReply:", "- error:3:.+"},
    {"updateSettings:withReply:", "false error:10:.+"},
    {"getStats:withReply:", "- error:11:Invalid period: Week. Expected: today, week, month"},
    {"deleteRuleWithId:withReply:", "false error:11:Invalid rule ID"},
    {"queryActivity:limit:offset:withReply:", "- int:0 error:11:.+"},
    {"addRule:withReply:", "- error:11:Rule is larger than 1048576 bytes"},
    {"addRule:withReply:", "- error:3:Target pattern is a regular expression that can backtrack without bound"},
    {"createAlertSuppressionWithOccurrenceID:scope:withReply:", "- error:11:Invalid alert suppression scope"},
    {"addRule:withReply:", "- error:3:Target pattern is not a valid glob"},
    {"addRule:withReply:", "- error:3:Target pattern is not a valid regular expression"},
    {"addRules:withReply:", "- error:3:Invalid rule in batch: Target pattern is not a valid glob"},
    {"updateProfile:withReply:", "- error:12:Process pattern is not a valid glob"},
    {"migrateRulesIdentityWithProfileID:identityTier:identityValue:withReply:",
     "false int:0 error:11:Process pattern is not a valid glob"},
};

void expectForms(const std::vector<std::string>& lines, const std::vector<ExpectedForm>& expected) {
    // An ASSERT in a void helper returns only from the helper, so after a size mismatch the caller
    // still runs its other checks. Checking the size first also keeps the index inside both
    // vectors.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE(lines[index]);
        const std::string& selector = expected[index].selector;
        // rfind with position 0 only tests for a prefix. The trailing space keeps one selector
        // from matching another that begins with the same text.
        ASSERT_EQ(lines[index].rfind(selector + " ", 0), 0u);
        // For example, "pingWithReply: text:PellmarkDaemon v1.0.0 - OK" with selector
        // "pingWithReply:" leaves "text:PellmarkDaemon v1.0.0 - OK" to be matched.
        const std::string form = lines[index].substr(selector.size() + 1);
        EXPECT_TRUE(std::regex_match(form, std::regex(expected[index].form))) << "expected " << expected[index].form;
        // Never data and an error together.
        EXPECT_FALSE(form.starts_with("data:") && form.find(" error:") != std::string::npos);
    }
}

TEST_F(RootDaemonE2ETest, EveryRequestIsAnsweredInItsFormOverTheSocket) {
    ASSERT_TRUE(startDaemon());
    const auto home = homeDirectoryOfUser(::geteuid());
    ASSERT_TRUE(home);
    ChildProcess peer(APP_CLIENT_PEER, {applicationSocket(), "every", *home});
    // In "every" mode the peer prints the answers to every request, then a "bad input" line, then
    // the answers to bad input, then "end".
    const std::vector<std::string> lines = peerLines(peer);
    const auto split = std::find(lines.begin(), lines.end(), "bad input");
    ASSERT_NE(split, lines.end());
    {
        SCOPED_TRACE("every request");
        expectForms(std::vector<std::string>(lines.begin(), split), everyRequest);
    }
    {
        SCOPED_TRACE("bad input");
        // split + 1 skips the marker line itself.
        expectForms(std::vector<std::string>(split + 1, lines.end()), badInput);
    }
    // What was added, updated and deleted left no rule behind, and the
    // refused input stored nothing.
    EXPECT_EQ(database_.countRows("path_rules", "identity_value = 'PEERTEAM01'"), 0);
    EXPECT_EQ(database_.countRows("path_rules", "target_path LIKE '/srv/peer/%'"), 0);
    // The profile renamed to "Peer" is expected exactly once. The identity value with the unclosed
    // bracket, refused as not a valid glob, is expected nowhere.
    EXPECT_EQ(database_.countRows("application_profiles", "display_name = 'Peer'"), 1);
    EXPECT_EQ(database_.countRows("application_profiles", "identity_value = '/srv/peer/[tool'"), 0);
}

// The page total counts what the filter lets through, not every event.
TEST_F(RootDaemonE2ETest, APagedQueryTotalsTheFilteredEventsAtEveryOffset) {
    database_.create();
    std::vector<ActivityEvent> events;
    // Recent, so the daemon's retention at start keeps them all.
    const double start = Date::now().timeIntervalSince1970() - 600;
    for (std::size_t index = 0; index < 500; ++index) {
        ActivityEvent event = makeActivityEvent(index);
        // The events are one second apart, from 600 to 101 seconds before now.
        event.timestamp = Date::fromUnix(start + static_cast<double>(index));
        // 6 of every 25 indexes match the prefix, so 500 events give 20 × 6 = 120 filtered events,
        // spread evenly through the timeline.
        if (index % 25 < 6) event.processPath = "/opt/paged/tool";
        events.push_back(std::move(event));
    }
    database_.insertActivity(events);
    ASSERT_TRUE(startDaemon());
    ChildProcess peer(APP_CLIENT_PEER, {applicationSocket(), "page", R"({"processPathPrefix":"/opt/paged/"})"});
    // Each page shows 20 events. At offset 100, exactly 20 of the 120 filtered events remain, and
    // both pages report the filtered total of 120, not 500.
    EXPECT_EQ(peerLines(peer),
              (std::vector<std::string>{"page 0 events:20 total:120", "page 100 events:20 total:120"}));
}

TEST_F(RootDaemonE2ETest, AKilledClientLeavesNoHandlerOrSubscriptionBehindAndItsNextConnectionSubscribes) {
    ASSERT_TRUE(startDaemon());
    // In "hold" mode the peer subscribes to activity and alerts, prints "held" and keeps its
    // connection open until it is killed.
    ChildProcess peer(APP_CLIENT_PEER, {applicationSocket(), "hold", "/"});
    std::vector<std::string> lines;
    while (const auto line = peer.readLine(waitLimit)) {
        if (*line == "held") break;
        lines.push_back(*line);
    }
    ASSERT_EQ(lines, (std::vector<std::string>{"subscribeToActivity:withReply: true -",
                                               "subscribeToAlertsWithReply: true -"}));
    // Waiting for the daemon's own log before the kill makes sure the subscription exists on the
    // daemon's side, so the later unsubscribe lines come from the kill.
    ASSERT_TRUE(daemon_->waitForLog("subscribeToActivity: subscribed with filter"));
    peer.kill();
    EXPECT_TRUE(daemon_->waitForLog("App XPC connection invalidated"));
    EXPECT_TRUE(daemon_->waitForLog("App stream proxy cleared"));
    EXPECT_TRUE(daemon_->waitForLog("Removed handler for invalidated connection"));
    // The activity stream let go of the connection's subscriber as well.
    EXPECT_TRUE(daemon_->waitForLog("unsubscribed from activity stream"));
    // Equal counts mean every subscriber ever added to the activity stream has been released.
    EXPECT_EQ(daemon_->countInLog("subscribed to activity stream"),
              daemon_->countInLog("unsubscribed from activity stream"));
    // The application's next connection subscribes afresh.
    ChildProcess again(APP_CLIENT_PEER, {applicationSocket(), "hold", "/"});
    // readLine's optional compares equal only when a line came and equals the text.
    EXPECT_EQ(again.readLine(waitLimit), "subscribeToActivity:withReply: true -");
}

TEST_F(RootDaemonE2ETest, AClientOfAnotherUserOutsideTheGroupIsRefusedBeforeAnyRequest) {
    const auto stranger = nobody();
    if (!stranger) GTEST_SKIP() << "this system has no user nobody";
    ASSERT_TRUE(startDaemon());
    // Open to every user, so that the daemon's own check is what refuses.
    ASSERT_EQ(::chmod(applicationSocket().c_str(), 0666), 0);
    const ReachableProgramCopy copy(APP_CLIENT_PEER);
    // A copy that the other user can reach is run with nobody's user and group ids.
    ChildProcess peer(copy.path(), {applicationSocket(), "every", "/"}, stranger->first, stranger->second);
    const std::vector<std::string> lines = peerLines(peer);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        if (line == "bad input") continue;
        // Each answer must report a failure. The peer still prints its "bad input" marker, which
        // carries no answer and is passed over.
        EXPECT_NE(line.find(" failed: "), std::string::npos) << line;
    }
    EXPECT_TRUE(daemon_->waitForLog("Refused peer"));
    // No stream proxy was set, so the refused client's subscribe never reached the request
    // handler.
    EXPECT_EQ(daemon_->countInLog("App stream proxy set"), 0u);
    // No rule with the peer's identity value was stored.
    EXPECT_EQ(database_.countRows("path_rules", "identity_value = 'PEERTEAM01'"), 0);
}

} // namespace
} // namespace pellmark::testing
