// The listener's own logic, called directly as the daemon's messages would
// call it; the same calls over real connections are in DaemonLinkTests.
#include <gtest/gtest.h>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/log/LogCapture.hpp"
#include "xpc/DaemonHealthListener.hpp"
#include "xpc_link/LinkTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// Refuses every peer; these tests call the listener's methods directly, so no peer ever has to
// connect.
class NobodyRequirement final : public PeerRequirement {
public:
    bool isSatisfiedBy(const PeerIdentity&, int) const override { return false; }
    std::string description() const override { return "nobody"; }
};

class DaemonHealthListenerTest : public ::testing::Test {
protected:
    // Returns only the messages logged under the daemon-health category, oldest first.
    std::vector<std::string> healthLog() const { return capture.messages("daemon-health"); }
    std::vector<std::string> calls() {
        // The delegate's call list is read through its waitable, under the same guard the delegate
        // writes it with.
        return delegate->waitable.read([&] { return delegate->calls; });
    }

    EventLoop loop;
    ManualClock clock;
    log::LogCapture capture;
    // The listener reads time from the ManualClock, so a heartbeat's age changes only when the
    // test advances the clock.
    std::shared_ptr<DaemonHealthListener> listener = DaemonHealthListener::create(
        loop, std::make_shared<NobodyRequirement>(), DaemonHealthListener::defaultUnhealthyThreshold,
        clock.function());
    std::shared_ptr<RecordingRuleSyncDelegate> delegate = std::make_shared<RecordingRuleSyncDelegate>();
};

TEST_F(DaemonHealthListenerTest, HealthFollowsTheAgeOfTheLastHeartbeatAndTheUnhealthyMark) {
    // Before any heartbeat the listener is unhealthy and reports no age at all.
    EXPECT_FALSE(listener->isHealthy());
    EXPECT_FALSE(listener->timeSinceLastHeartbeat().has_value());

    listener->heartbeat();
    EXPECT_TRUE(listener->isHealthy());
    clock.advance(5900ms);
    EXPECT_TRUE(listener->isHealthy());
    // The reported age is exactly how far the manual clock moved since the heartbeat.
    EXPECT_EQ(listener->timeSinceLastHeartbeat(), std::chrono::nanoseconds(5900ms));
    clock.advance(100ms);
    // 5900 + 100 = 6000 ms reaches the default threshold, so health requires an age strictly below
    // it; the threshold behaves as 6 s.
    EXPECT_FALSE(listener->isHealthy()) << "an age equal to the threshold is unhealthy";

    listener->heartbeat();
    // The mark makes the listener unhealthy even though a fresh heartbeat came just before it.
    listener->markUnhealthy("database locked");
    EXPECT_FALSE(listener->isHealthy());
    EXPECT_EQ(healthLog().back(), "Daemon marked unhealthy: database locked");
    listener->heartbeat();
    EXPECT_TRUE(listener->isHealthy()) << "a heartbeat clears the mark at once";
}

TEST_F(DaemonHealthListenerTest, DefaultHandlingTextsThatNameNoHandlingTakeTheBuiltInOnes) {
    listener->setRuleSyncDelegate(delegate);
    const struct {
        std::array<std::string, 3> texts;
        std::string passed;
        std::string logged;
    } cases[] = {
        {{"allow", "pending_allow", "pending_block"}, "handling allow pending_allow pending_block",
         "Default handling set: default=allow, signed=pending_allow, untrusted=pending_block"},
        {{"block", "deny", ""}, "handling block pending_allow pending_block",
         "Default handling set: default=block, signed=deny, untrusted="},
        {{"Allow", "block", "allow"}, "handling pending_allow block allow",
         "Default handling set: default=Allow, signed=block, untrusted=allow"},
    };
    for (const auto& c : cases) {
        listener->setDefaultHandling(c.texts[0], c.texts[1], c.texts[2]);
        EXPECT_EQ(calls().back(), c.passed);
        EXPECT_EQ(healthLog().back(), c.logged);
    }
}

TEST_F(DaemonHealthListenerTest, RuleMessagesReachTheDelegateAsReceived) {
    listener->setRuleSyncDelegate(delegate);
    // Index 0 of 3 is passed to the delegate unchanged but shown one-based as "1/3" in both the
    // call text and the log.
    listener->syncRulesChunk(Bytes{1, 2, 3, 4, 5}, 0, 3);
    listener->setProtectionPaused(true);
    listener->clearRulesAndDecisions();
    listener->syncComplete();
    EXPECT_EQ(calls(), (std::vector<std::string>{"chunk 1/3", "paused true", "clear", "complete"}));
    delegate->waitable.read([&] {
        ASSERT_EQ(delegate->chunks.size(), 1u);
        EXPECT_EQ(delegate->chunks[0].bytes, (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(delegate->chunks[0].index, 0);
        EXPECT_EQ(delegate->chunks[0].total, 3);
    });
    // The chunk's log line includes its byte count, 5 for this chunk.
    EXPECT_EQ(healthLog(), (std::vector<std::string>{"Rules chunk 1/3, 5 bytes", "Protection paused set to true",
                                                     "Clear rules and decisions requested",
                                                     "Rule sync complete signal received"}));
}

TEST_F(DaemonHealthListenerTest, MessagesWithoutADelegateAreLoggedAndDropped) {
    const struct {
        std::function<void(DaemonHealthListener&)> send;
        std::string logged;
    } cases[] = {
        {[](auto& l) { l.syncRulesChunk(Bytes{1}, 0, 1); }, "Rule sync chunk received but no delegate set"},
        {[](auto& l) { l.syncComplete(); }, "Rule sync complete received but no delegate set"},
        {[](auto& l) { l.clearRulesAndDecisions(); }, "Clear rules requested but no delegate set"},
        {[](auto& l) { l.setDefaultHandling("allow", "allow", "allow"); },
         "Default handling received but no delegate set"},
        {[](auto& l) { l.setProtectionPaused(false); }, "Protection paused received but no delegate set"},
    };
    // Never set, then set and released: both leave no delegate.
    for (const bool released : {false, true}) {
        // shortLived goes out of scope at the end of this block; the test expects the listener not
        // to keep it alive, so the listener behaves as if no delegate were ever set.
        if (released) {
            auto shortLived = std::make_shared<RecordingRuleSyncDelegate>();
            listener->setRuleSyncDelegate(shortLived);
        }
        for (const auto& c : cases) {
            // The capture is cleared before each message, so the last entry is the one this
            // message produced.
            capture.clear();
            c.send(*listener);
            ASSERT_FALSE(capture.entries().empty());
            EXPECT_EQ(capture.entries().back().message, c.logged);
            EXPECT_EQ(capture.entries().back().level, log::LogLevel::error);
        }
    }
}

TEST_F(DaemonHealthListenerTest, IdentityAndRetryGoToTheirHooksWhenSet) {
    // With no hooks set, identity and retry messages are only logged.
    listener->setDaemonIdentity(4321, 99);
    listener->retryEndpointSecurityStartup();
    EXPECT_EQ(healthLog(), (std::vector<std::string>{"Daemon identity received: pid 4321 v99",
                                                     "Endpoint Security startup retry requested by daemon"}));

    std::vector<std::pair<std::int32_t, std::uint32_t>> identities;
    int retries = 0;
    listener->setOnDaemonIdentity([&](std::int32_t pid, std::uint32_t version) { identities.emplace_back(pid, version); });
    listener->setOnEndpointSecurityRetryRequested([&] { ++retries; });
    // The largest 32-bit version reaches the hook unchanged, with no sign or width change.
    listener->setDaemonIdentity(4321, 4294967295u);
    listener->retryEndpointSecurityStartup();
    EXPECT_EQ(identities, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{4321, 4294967295u}}));
    EXPECT_EQ(retries, 1);
}

TEST_F(DaemonHealthListenerTest, StartAndStopHappenOnce) {
    // A stop before any start is logged as a duplicate stop. After that, only the first start and
    // the first stop after it take effect.
    listener->stop();
    listener->start();
    listener->start();
    listener->stop();
    listener->stop();
    EXPECT_EQ(healthLog(), (std::vector<std::string>{"Health listener already stopped, ignoring duplicate stop()",
                                                     "Health listener started, endpoint ready for daemon registration",
                                                     "Health listener already started, ignoring duplicate start()",
                                                     "Health listener stopped",
                                                     "Health listener already stopped, ignoring duplicate stop()"}));
}

TEST(DaemonHealthListenerCreationTest, RefusesToListenWithoutAPeerCheck) {
    EventLoop loop;
    // A null peer requirement is refused when the listener is created, with std::invalid_argument.
    EXPECT_THROW(DaemonHealthListener::create(loop, nullptr, 6s), std::invalid_argument);
}

} // namespace
