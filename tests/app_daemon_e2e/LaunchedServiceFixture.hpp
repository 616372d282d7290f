// The application's lifecycle services against the real daemon started by
// the local launcher, as the application starts it where there is no
// systemd: the launcher keeps its records and the programs' logs in the
// runtime root, so a failed test prints them. Everything the lifecycle
// services do runs on `main`; the test thread waits for their outcomes.
#pragma once

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "app_daemon_e2e/AppClientFixture.hpp"
#include "platform/service/LocalServiceLauncher.hpp"

namespace pellmark::testing {

class LaunchedServiceE2ETest : public AppClientE2ETest {
protected:
    // Unregisters the daemon's unit, so a failed test leaves no daemon
    // running on a removed root.
    void TearDown() override;

    // The daemon's unit as the launcher runs `program`.
    LocalService daemonService(std::filesystem::path program = TOLVANE_DAEMON) const;
    // The extension's unit on the kernel simulator.
    LocalService extensionService() const;

    // A signed copy of the daemon program in a bundle at `bundle` whose Info.plist
    // gives `version`, as an installed application carries it; the program.
    static std::filesystem::path installDaemonBundle(const std::filesystem::path& bundle, const std::string& version);

    // Runs `work` on main and waits until it has run.
    static void onMain(Executor& main, const std::function<void()>& work);
    // Starts a registration call on main; "ok" or the failure's text.
    std::string call(const std::function<void(ServiceRegistration::Completion)>& start);

    // What the launcher's `service` has logged so far.
    std::string serviceLog(const std::string& service) const;
    // The pid the launcher recorded for `service`; 0 when there is none.
    pid_t recordedPid(const std::string& service) const;
    static bool runs(pid_t pid);

    std::shared_ptr<LocalServiceLauncher> launcher_;
};

// Waits for the one value `start` hands its callback.
template <class T>
T awaitValue(const std::function<void(std::function<void(T)>)>& start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start([promise](T value) { promise->set_value(std::move(value)); });
    if (future.wait_for(waitLimit) != std::future_status::ready) throw std::runtime_error("no outcome");
    return future.get();
}

} // namespace pellmark::testing
