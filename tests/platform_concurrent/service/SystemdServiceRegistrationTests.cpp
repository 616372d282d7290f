// The systemd backend against a fake systemd manager on a private bus:
// which calls each operation makes, in which order, how each unit file
// state reads, and how a refusal, a masked unit, a missing unit and a
// missing bus come back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/service/SystemdServiceRegistration.hpp"
#include "platform/service/SystemdUnitFileState.hpp"
#include "platform_concurrent/service/PrivateBus.hpp"
#include "platform_concurrent/service/ServiceCompletion.hpp"

namespace pellmark::testing {
namespace {

using Status = ServiceRegistrationStatus;
using Calls = std::vector<std::string>;

const std::string daemonUnit = "tolvane-daemon.service";

// Each test gets its own executor and its own private bus, whose daemon is already running when
// the test body starts.
class SystemdServiceRegistrationTest : public ::testing::Test {
protected:
    ManualExecutor executor_;
    PrivateBus bus_;
};

// Matching is exact and case-sensitive, so "Enabled" and the empty text both read as unknown;
// "static" counts as enabled and "indirect" as not registered.
TEST(SystemdUnitFileStateTest, EachStateReadsAsTheApplicationsStatus) {
    const struct {
        const char* state;
        Status status;
    } cases[] = {
        {"enabled", Status::enabled},         {"enabled-runtime", Status::enabled},
        {"linked", Status::enabled},          {"static", Status::enabled},
        {"disabled", Status::notRegistered},  {"indirect", Status::notRegistered},
        {"masked", Status::requiresApproval}, {"masked-runtime", Status::requiresApproval},
        {"bad", Status::unknown},             {"", Status::unknown},
        {"Enabled", Status::unknown},
    };
    // Streaming the state text names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(statusForUnitFileState(c.state), c.status) << c.state;
}

// One manager serves several units, and a unit it does not list reads as notFound rather than
// unknown.
TEST_F(SystemdServiceRegistrationTest, TheStatusOfEachUnitComesFromItsUnitFileState) {
    FakeSystemdManager manager(bus_, {"on.service=enabled", "off.service=disabled", "masked.service=masked",
                                      "odd.service=bad"});
    const struct {
        const char* unit;
        Status status;
    } cases[] = {
        {"on.service", Status::enabled},
        {"off.service", Status::notRegistered},
        {"masked.service", Status::requiresApproval},
        {"odd.service", Status::unknown},
        {"missing.service", Status::notFound},
    };
    for (const auto& c : cases) {
        // A fresh registration per unit, all sharing one executor and one bus address.
        SystemdServiceRegistration service(c.unit, executor_, bus_.address());
        EXPECT_EQ(awaitStatus(executor_, service), c.status) << c.unit;
    }
    EXPECT_EQ(statusDescription(Status::requiresApproval), "Requires Approval");
}

// Registering enables, reloads and starts; unregistering first reads the unit file state, then
// stops, disables and reloads. The second calls() list holds only the unregister calls, because
// the first call consumed the earlier lines.
TEST_F(SystemdServiceRegistrationTest, RegisteringEnablesReloadsAndStartsAndUnregisteringStopsAndDisables) {
    FakeSystemdManager manager(bus_, {daemonUnit + "=disabled"});
    SystemdServiceRegistration service(daemonUnit, executor_, bus_.address());

    EXPECT_EQ(await(executor_, [&](auto done) { service.registerService(done); }).text, "ok");
    EXPECT_EQ(manager.calls(), (Calls{"EnableUnitFiles " + daemonUnit + " runtime=0 force=0", "Reload",
                                      "StartUnit " + daemonUnit + " replace"}));
    // The status after registering comes from the state the fake manager holds after
    // EnableUnitFiles.
    EXPECT_EQ(awaitStatus(executor_, service), Status::enabled);

    EXPECT_EQ(await(executor_, [&](auto done) { service.unregisterService(done); }).text, "ok");
    EXPECT_EQ(manager.calls(), (Calls{"GetUnitFileState " + daemonUnit, "StopUnit " + daemonUnit + " replace",
                                      "DisableUnitFiles " + daemonUnit + " runtime=0", "Reload"}));
    EXPECT_EQ(awaitStatus(executor_, service), Status::notRegistered);
}

// Restarting an enabled unit makes exactly one call, with no enable or disable.
TEST_F(SystemdServiceRegistrationTest, RestartingRestartsTheUnitAndNeverDisablesIt) {
    FakeSystemdManager manager(bus_, {daemonUnit + "=enabled"});
    SystemdServiceRegistration service(daemonUnit, executor_, bus_.address());
    EXPECT_EQ(await(executor_, [&](auto done) { service.restartService(done); }).text, "ok");
    EXPECT_EQ(manager.calls(), (Calls{"RestartUnit " + daemonUnit + " replace"}));
    EXPECT_EQ(awaitStatus(executor_, service), Status::enabled);
}

TEST_F(SystemdServiceRegistrationTest, ARefusalNeedsApprovalAndNamesTheCommandToRun) {
    // With --refuse the status query still works, as the check before any operation shows, while
    // each operation comes back refused.
    FakeSystemdManager manager(bus_, {daemonUnit + "=disabled", "--refuse"});
    SystemdServiceRegistration service(daemonUnit, executor_, bus_.address());
    EXPECT_EQ(awaitStatus(executor_, service), Status::notRegistered);

    const struct {
        const char* name;
        // A pointer to member function lets one loop drive all three operations.
        void (SystemdServiceRegistration::*call)(ServiceRegistration::Completion);
        std::string command;
    } cases[] = {
        {"register", &SystemdServiceRegistration::registerService, "sudo systemctl enable --now " + daemonUnit},
        {"unregister", &SystemdServiceRegistration::unregisterService, "sudo systemctl disable --now " + daemonUnit},
        {"restart", &SystemdServiceRegistration::restartService, "sudo systemctl restart " + daemonUnit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallOutcome outcome = await(executor_, [&](auto done) { (service.*c.call)(done); });
        // The whole outcome is compared: the text with its kind prefix and message, and the
        // command on its own.
        EXPECT_EQ(outcome, (CallOutcome{"approvalRequired: Authorisation is required. Run: " + c.command, c.command}));
    }
    // Still disabled, and the user has to act.
    EXPECT_EQ(awaitStatus(executor_, service), Status::requiresApproval);
}

// For a masked unit, the suggested command unmasks the unit before enabling it.
TEST_F(SystemdServiceRegistrationTest, AMaskedUnitNeedsApprovalToBeUnmaskedFirst) {
    FakeSystemdManager manager(bus_, {daemonUnit + "=masked"});
    SystemdServiceRegistration service(daemonUnit, executor_, bus_.address());
    const std::string command =
        "sudo systemctl unmask " + daemonUnit + " && sudo systemctl enable --now " + daemonUnit;
    EXPECT_EQ(await(executor_, [&](auto done) { service.registerService(done); }),
              (CallOutcome{"approvalRequired: Authorisation is required. Run: " + command, command}));
    // Only the enable attempt is made; no Reload or StartUnit follows its failure.
    EXPECT_EQ(manager.calls(), (Calls{"EnableUnitFiles " + daemonUnit + " runtime=0 force=0"}));
    EXPECT_EQ(awaitStatus(executor_, service), Status::requiresApproval);
}

TEST_F(SystemdServiceRegistrationTest, AMissingUnitIsNotFoundAndNothingIsStarted) {
    // Without arguments, the manager knows no unit at all.
    FakeSystemdManager manager(bus_, {});
    SystemdServiceRegistration service(daemonUnit, executor_, bus_.address());
    EXPECT_EQ(await(executor_, [&](auto done) { service.registerService(done); }).text,
              "notFound: Unit " + daemonUnit + " not found: No such file or directory");
    EXPECT_EQ(manager.calls(), (Calls{"EnableUnitFiles " + daemonUnit + " runtime=0 force=0"}));
}

TEST_F(SystemdServiceRegistrationTest, WithoutABusEveryCallFailsWithoutHanging) {
    // No manager is started, and the address names a socket that does not exist.
    SystemdServiceRegistration service(daemonUnit, executor_, "unix:path=/nonexistent/tolvane-test-bus");
    // rfind with position 0 is a prefix test, so only the start of the message is fixed.
    EXPECT_EQ(await(executor_, [&](auto done) { service.registerService(done); }).text.rfind("failed: Cannot reach", 0),
              0u);
    // awaitStatus gives nullopt when the result holds an error instead of a status.
    EXPECT_EQ(awaitStatus(executor_, service), std::nullopt);
}

TEST_F(SystemdServiceRegistrationTest, ACallThatWaitsForTheUserLeavesTheCallersThreadFree) {
    // --delay-ms=300 holds back the manager's reply, standing for a call that waits on the user.
    FakeSystemdManager manager(bus_, {daemonUnit + "=disabled", "--delay-ms=300"});
    SystemdServiceRegistration service(daemonUnit, executor_, bus_.address());
    std::optional<CallOutcome> outcome;
    bool otherWorkRan = false;
    // The completion is recorded directly rather than through await, so the test can see that it
    // has not come yet.
    service.registerService([&](std::exception_ptr error) { outcome = outcomeOf(error); });
    executor_.post([&] { otherWorkRan = true; });
    // runUntilIdle returns while the reply is still pending, which shows the pending call does not
    // occupy the executor's thread.
    executor_.runUntilIdle();
    EXPECT_TRUE(otherWorkRan);
    EXPECT_FALSE(outcome.has_value());
    // ASSERT stops the test before outcome is dereferenced if it never arrives.
    ASSERT_TRUE(eventually([&] {
        executor_.runUntilIdle();
        return outcome.has_value();
    }));
    EXPECT_EQ(outcome->text, "ok");
}

} // namespace
} // namespace pellmark::testing
