// The local launcher with the real daemon and the extension on the kernel
// simulator under a runtime root of the test's own: registering starts the
// program and completes once it serves, unregistering stops it and leaves
// no socket, a program that dies is started again while it is registered,
// and a later launcher finds the program an earlier one started.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/service/LocalServiceLauncher.hpp"
#include "platform/system/ProcessStatus.hpp"
#include "platform_concurrent/service/ServiceCompletion.hpp"
#include "support/GuardedProgramSupport.hpp"

namespace pellmark::testing {
namespace {

using Status = ServiceRegistrationStatus;

// Every path the tests touch (runtime directory, state directory, both sockets) lies under a
// TrustedRuntimeRoot owned by the test. One ManualExecutor delivers completions for every launcher
// the test creates.
class LocalServiceLauncherTest : public ::testing::Test {
protected:
    std::filesystem::path runtime() const { return std::filesystem::path(root_.path()) / "run/tolvane"; }
    std::filesystem::path state() const { return runtime() / "local-services"; }
    std::filesystem::path applicationSocket() const { return runtime() / "dev.dromlex.tolvane.daemon"; }
    std::filesystem::path extensionSocket() const { return runtime() / "dev.dromlex.tolvane.daemon.extension"; }

    // The program defaults to the built daemon, and AMissingProgramIsNotFoundAndRegistersNothing
    // passes a path that does not exist. The test root is passed to the child through its
    // environment.
    LocalService daemonService(std::filesystem::path program = TOLVANE_DAEMON) const {
        return {"tolvane-daemon.service", std::move(program), {}, {"TOLVANE_ROOT=" + root_.path()},
                {applicationSocket(), extensionSocket()}, state()};
    }
    // The extension unit lists no sockets and shares the daemon's state directory, so its .log and
    // .pid files sit beside the daemon's.
    LocalService extensionService() const {
        return {"tolvane-extension.service", TOLVANE_EXTENSION_SIMULATED, {}, {"TOLVANE_ROOT=" + root_.path()}, {},
                state()};
    }

    std::string log(const std::string& service) const {
        // Returns the whole log the launcher keeps for the unit. A missing file gives an empty
        // string.
        std::ifstream file(state() / (service + ".log"));
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    bool logged(const std::string& service, const std::string& text) const {
        // Checked through eventually, since the child writes its log while the test runs.
        return eventually([&] { return log(service).find(text) != std::string::npos; });
    }
    // The pid in the launcher's record; 0 when there is none.
    pid_t recordedPid(const std::string& service) const {
        std::ifstream file(state() / (service + ".pid"));
        pid_t pid = 0;
        file >> pid;
        return pid;
    }
    // pid > 0 rules out kill(0, 0), which would target the whole process group and succeed. Signal
    // 0 sends nothing and only checks that the pid exists; readProcessStatus must also find it.
    static bool runs(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0 && readProcessStatus(pid).has_value(); }

    std::string call(ServiceRegistration& service, void (ServiceRegistration::*operation)(ServiceRegistration::Completion)) {
        // Runs the given member operation with a completion supplied by await and returns that
        // completion's text. The text is "ok" on success, or an error such as the notFound message
        // tested below.
        return await(executor_, [&](auto done) { (service.*operation)(done); }).text;
    }

    TrustedRuntimeRoot root_;
    ManualExecutor executor_;
};

TEST_F(LocalServiceLauncherTest, RegisteringStartsTheDaemonAndUnregisteringStopsItAndLeavesNoSocket) {
    LocalServiceLauncher daemon(daemonService(), executor_);
    EXPECT_EQ(awaitStatus(executor_, daemon), Status::notRegistered);

    ASSERT_EQ(call(daemon, &ServiceRegistration::registerService), "ok");
    EXPECT_EQ(awaitStatus(executor_, daemon), Status::enabled);
    // Both sockets must exist as soon as registration reports ok, without any polling.
    EXPECT_TRUE(std::filesystem::exists(applicationSocket()));
    EXPECT_TRUE(std::filesystem::exists(extensionSocket()));
    const pid_t pid = recordedPid("tolvane-daemon.service");
    EXPECT_TRUE(runs(pid));
    EXPECT_TRUE(logged("tolvane-daemon.service", "Daemon started with both XPC listeners"));

    ASSERT_EQ(call(daemon, &ServiceRegistration::unregisterService), "ok");
    EXPECT_EQ(awaitStatus(executor_, daemon), Status::notRegistered);
    // Unregistering must have stopped the process before it completes, so runs(pid) is checked
    // without waiting.
    EXPECT_FALSE(runs(pid));
    EXPECT_FALSE(std::filesystem::exists(applicationSocket()));
    EXPECT_FALSE(std::filesystem::exists(extensionSocket()));
    EXPECT_TRUE(logged("tolvane-daemon.service", "Daemon shutdown complete"));
}

// The daemon admits only root's extension.
TEST_F(LocalServiceLauncherTest, TheSimulatedExtensionRegistersWithTheLaunchedDaemonAndStopsWithItsUnit) {
    if (::geteuid() != 0) GTEST_SKIP() << "the daemon admits only root's extension";
    LocalServiceLauncher daemon(daemonService(), executor_);
    LocalServiceLauncher extension(extensionService(), executor_);
    // The daemon is registered first so it is serving by the time the extension starts and
    // registers with it.
    ASSERT_EQ(call(daemon, &ServiceRegistration::registerService), "ok");
    ASSERT_EQ(call(extension, &ServiceRegistration::registerService), "ok");
    // The daemon answered the extension's registration over its socket.
    EXPECT_TRUE(logged("tolvane-daemon.service", "Extension health registration: success"));
    const pid_t pid = recordedPid("tolvane-extension.service");
    EXPECT_TRUE(runs(pid));

    // Unregistering the extension stops only the extension's process. The daemon is unregistered
    // afterwards so nothing outlives the test.
    ASSERT_EQ(call(extension, &ServiceRegistration::unregisterService), "ok");
    EXPECT_FALSE(runs(pid));
    EXPECT_EQ(awaitStatus(executor_, extension), Status::notRegistered);
    ASSERT_EQ(call(daemon, &ServiceRegistration::unregisterService), "ok");
}

TEST_F(LocalServiceLauncherTest, ARegisteredDaemonThatDiesIsStartedAgainAndAnUnregisteredOneIsNot) {
    LocalServiceLauncher daemon(daemonService(), executor_);
    ASSERT_EQ(call(daemon, &ServiceRegistration::registerService), "ok");
    const pid_t first = recordedPid("tolvane-daemon.service");
    // SIGKILL gives the program no chance to clean up, so the launcher has to notice the death on
    // its own.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // A restart shows up as a recorded pid that is non-zero, differs from the first, is running,
    // and has the application socket back.
    ASSERT_TRUE(eventually([&] {
        const pid_t now = recordedPid("tolvane-daemon.service");
        return now != 0 && now != first && runs(now) && std::filesystem::exists(applicationSocket());
    }));
    EXPECT_TRUE(logged("tolvane-daemon.service", "Daemon started with both XPC listeners"));

    const pid_t second = recordedPid("tolvane-daemon.service");
    ASSERT_EQ(call(daemon, &ServiceRegistration::unregisterService), "ok");
    EXPECT_FALSE(runs(second));
    // Nothing brings it back once it is unregistered.
    std::this_thread::sleep_for(LocalServiceLauncher::restartDelay + LocalServiceLauncher::supervisionInterval * 2);
    EXPECT_EQ(recordedPid("tolvane-daemon.service"), 0);
    EXPECT_FALSE(std::filesystem::exists(applicationSocket()));
}

TEST_F(LocalServiceLauncherTest, RestartingStartsANewProcessAndKeepsTheRegistration) {
    LocalServiceLauncher daemon(daemonService(), executor_);
    ASSERT_EQ(call(daemon, &ServiceRegistration::registerService), "ok");
    const pid_t first = recordedPid("tolvane-daemon.service");
    // The restart has completed by the time "ok" comes back, so both pids are read without
    // polling.
    ASSERT_EQ(call(daemon, &ServiceRegistration::restartService), "ok");
    const pid_t second = recordedPid("tolvane-daemon.service");
    EXPECT_NE(second, first);
    EXPECT_FALSE(runs(first));
    EXPECT_TRUE(runs(second));
    EXPECT_EQ(awaitStatus(executor_, daemon), Status::enabled);
    ASSERT_EQ(call(daemon, &ServiceRegistration::unregisterService), "ok");
}

TEST_F(LocalServiceLauncherTest, ALaterLauncherFindsTheProgramAnEarlierOneStarted) {
    pid_t pid = 0;
    {
        // The earlier launcher is destroyed at the end of this block, but the program it started
        // must keep running.
        LocalServiceLauncher earlier(daemonService(), executor_);
        ASSERT_EQ(call(earlier, &ServiceRegistration::registerService), "ok");
        pid = recordedPid("tolvane-daemon.service");
    }
    // Services outlive the application that registered them.
    EXPECT_TRUE(runs(pid));
    LocalServiceLauncher later(daemonService(), executor_);
    // The later launcher reports enabled from the state it finds, before it registers anything.
    // Registering again must keep the running pid instead of starting a second process.
    EXPECT_EQ(awaitStatus(executor_, later), Status::enabled);
    ASSERT_EQ(call(later, &ServiceRegistration::registerService), "ok");
    EXPECT_EQ(recordedPid("tolvane-daemon.service"), pid);
    ASSERT_EQ(call(later, &ServiceRegistration::unregisterService), "ok");
    // Polled rather than checked at once, since the process started by the earlier launcher may
    // take a moment to end.
    EXPECT_TRUE(eventually([&] { return !runs(pid); }));
}

TEST_F(LocalServiceLauncherTest, AMissingProgramIsNotFoundAndRegistersNothing) {
    LocalServiceLauncher daemon(daemonService(root_.path() + "/no-such-program"), executor_);
    // The status is notFound even before any registration attempt.
    EXPECT_EQ(awaitStatus(executor_, daemon), Status::notFound);
    EXPECT_EQ(call(daemon, &ServiceRegistration::registerService),
              "notFound: Program " + root_.path() + "/no-such-program not found");
    // The failed registration must leave no ".registered" marker in the state directory.
    EXPECT_FALSE(std::filesystem::exists(state() / "tolvane-daemon.service.registered"));
}

} // namespace
} // namespace pellmark::testing
