// The road of one user decision through the real daemon and extension on
// fanotify: an open deferred by a rule is refused and stored as deferred;
// the application's "allow" arrives over the socket as a new rule and is
// answered with its AddRuleResult; the extension receives the new rule set
// before the deferred event is relabelled with the rule's decision; and the
// next open is allowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "support/AsyncTestSupport.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t relabelledAllowCode = 1;
constexpr std::int64_t heldBackDenyCode = 4;

TEST_F(GuardedDaemonE2ETest, AnAllowFromTheApplicationIsPushedBeforeTheDeferredEventIsRelabelled) {
    const std::string secret = guardedFile("deferred", "held back\n");
    database_.create();
    database_.insertDeferredDenyRule(secret);
    ASSERT_TRUE(startDaemon());
    startExtension();
    ASSERT_TRUE(waitUntilDenied(secret));

    EXPECT_EQ(cat(secret), refusedCat(secret));
    ASSERT_TRUE(eventually(
        [&] {
            const auto event = database_.firstActivity(cat_, secret);
            return event && event->decision == heldBackDenyCode;
        },
        waitLimit, 50ms));

    ChildProcess peer(APP_CLIENT_PEER, {applicationSocket(), "allow", cat_, secret});
    const auto reply = peer.readLine(waitLimit);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind("addRule:withReply: data:", 0), 0u) << *reply;
    EXPECT_NE(reply->find("{\"created\":"), std::string::npos) << *reply;
    EXPECT_NE(reply->find(" -"), std::string::npos) << *reply;

    ASSERT_TRUE(daemon_->waitForLog("addRule: resolved 1 deferred events"));
    const auto relabelled = database_.firstActivity(cat_, secret);
    ASSERT_TRUE(relabelled);
    EXPECT_EQ(relabelled->decision, relabelledAllowCode);

    // Written, answered, pushed to the extension, and only then relabelled.
    const std::string log = daemon_->log();
    const auto persisted = log.find("addRule: persisted normalized result");
    ASSERT_NE(persisted, std::string::npos);
    const auto pushed = log.find("Pushed ", persisted);
    ASSERT_NE(pushed, std::string::npos);
    EXPECT_NE(log.find("to 1 extension(s)", pushed), std::string::npos);
    EXPECT_LT(pushed, log.find("addRule: resolved 1 deferred events"));

    EXPECT_EQ(cat(secret), (std::vector<std::string>{"held back", "status=0"}));
}

} // namespace
} // namespace pellmark::testing
