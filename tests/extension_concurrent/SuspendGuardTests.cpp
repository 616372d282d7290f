// Self-protection: suspending the extension's own process or the daemon's
// is refused whatever the rules say, never reusably, recorded as a tamper
// guard denial and logged at most once a minute; everything else about
// suspension is allowed and recorded nowhere.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "extension/ExtensionTestSupport.hpp"
#include "extension/MessageFacts.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using namespace pellmark::testing;
using namespace std::chrono_literals;
using Type = ESProcSuspendResumeType;

ESProcess instance(pid_t pid, std::uint64_t version, std::string path) {
    ESProcess process = makeProcess(pid, std::move(path));
    process.auditToken.pidVersion = version;
    return process;
}

class SuspendGuardTest : public ::testing::Test {
protected:
    SuspendGuardTest() {
        // Rules that would allow everything do not matter here.
        h.install({makeRule(PathPattern::any(), Decision::allow())});
        h.state.protectedProcessRegistry.setOwnIdentity({5000, 77});
    }

    // Delivers, checks the one answer (never reusable) and returns the
    // events recorded for it.
    std::vector<ActivityEvent> suspend(const ESProcess& by, std::optional<ESProcess> target, Type type,
                                       ESAuthResult expected) {
        const auto delivery = h.deliver(makeSuspendResumeMessage(by, std::move(target), type));
        EXPECT_TRUE(delivery->reachedHandler());
        EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withAuthResult(expected, false),
                                                                      ESAnswerSource::handler}}));
        return h.recorded();
    }

    HandlerHarness h;
    const ESProcess killer = makeProcess(900, "/usr/bin/kill");
    const ESProcess extension = instance(5000, 77, "/usr/lib/tolvane/extension");
    const ESProcess daemon = instance(6000, 88, "/usr/lib/tolvane/daemon");
};

TEST_F(SuspendGuardTest, RefusesOnlySuspensionsOfTheProtectedInstances) {
    ESProcess kernelClient = killer;
    kernelClient.isEsClient = true;
    const struct {
        const char* name;
        ESProcess by;
        std::optional<ESProcess> target;
        Type type;
        bool denied;
    } cases[] = {
        {"suspend the extension", killer, extension, Type::suspend, true},
        {"resume the extension", killer, extension, Type::resume, false},
        {"shut the extension's sockets", killer, extension, Type::shutdownSockets, false},
        {"suspend a process reusing the extension's pid", killer, instance(5000, 78, "/usr/bin/other"),
         Type::suspend, false},
        {"suspend the daemon before it said who it is", killer, daemon, Type::suspend, false},
        {"suspend another process", killer, instance(7000, 1, "/usr/bin/top"), Type::suspend, false},
        {"suspend without a target", killer, std::nullopt, Type::suspend, false},
        // No shortcut for other kernel clients on this path.
        {"a kernel client suspends the extension", kernelClient, extension, Type::suspend, true},
        // The same suspender and target again: not served from the kernel's
        // cache, refused again.
        {"suspend the extension again", killer, extension, Type::suspend, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events =
            suspend(c.by, c.target, c.type, c.denied ? ESAuthResult::deny : ESAuthResult::allow);
        if (!c.denied) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, ESEventType::authSuspendDenied);
        EXPECT_EQ(events[0].processPath, "/usr/bin/kill");
        EXPECT_EQ(events[0].targetPath, "/usr/lib/tolvane/extension");
        EXPECT_EQ(events[0].decision, Decision::deny());
        EXPECT_EQ(events[0].source, DecisionSource::tamperGuard());
        EXPECT_EQ(events[0].processInfo, makeProcessInfo(c.by));
    }

    // Once the daemon has told its identity, it is protected as well.
    h.state.protectedProcessRegistry.setDaemonIdentity({6000, 88});
    const auto events = suspend(killer, daemon, Type::suspend, ESAuthResult::deny);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].targetPath, "/usr/lib/tolvane/daemon");
}

TEST_F(SuspendGuardTest, LogsARefusalAtMostOnceAMinute) {
    const std::string line = "Blocked suspension of /usr/lib/tolvane/extension (pid 5000) by /usr/bin/kill";
    suspend(killer, extension, Type::suspend, ESAuthResult::deny);
    EXPECT_EQ(h.logged(), std::vector<std::string>{line});

    h.logClock.advance(59s);
    suspend(killer, extension, Type::suspend, ESAuthResult::deny);
    suspend(killer, extension, Type::suspend, ESAuthResult::deny);
    EXPECT_TRUE(h.logged().empty());

    h.logClock.advance(1s);
    suspend(killer, extension, Type::suspend, ESAuthResult::deny);
    EXPECT_EQ(h.logged(), std::vector<std::string>{line});
}

// The guard needs neither the pending store nor the rules.
TEST_F(SuspendGuardTest, WorksWithoutPendingStoreAndRules) {
    h.state.pendingAuthStore.reset();
    h.state.ruleCache->didRequestClearRulesAndDecisions();
    const auto events = suspend(killer, extension, Type::suspend, ESAuthResult::deny);
    EXPECT_EQ(events.size(), 1u);
    suspend(killer, instance(7000, 1, "/usr/bin/top"), Type::suspend, ESAuthResult::allow);
}

} // namespace
} // namespace pellmark
