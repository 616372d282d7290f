// Whether the running daemon is the one that belongs to this application.
// The daemon is asked its version with a 5 s limit; a different version
// (or "unknown") restarts its unit once, and the daemon is asked again.
//
// A daemon that does not answer in time, or cannot be asked at all, is
// reported as not responding and left alone: a busy daemon is not killed
// for being slow, and one that has died is brought back by its unit, not
// by this check. Runs on the application's main executor; every timer
// comes from the given factory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/lifecycle/DaemonManager.hpp"
#include "app/lifecycle/TimerFactory.hpp"
#include "foundation/concurrency/AsyncResult.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"

namespace pellmark {

class DaemonVersionChecker {
public:
    enum class CheckResult {
        // The running daemon reported the application's version.
        matched,
        // Its unit was restarted once and it then reported that version.
        reinstalled,
        // Not enabled, the restart failed, or still another version after it.
        requiresSetup,
        // No answer in time, or no answer at all: nothing was changed.
        notResponding,
    };

    static constexpr TimerFactory::Interval versionQueryTimeout = std::chrono::seconds(5);
    static constexpr TimerFactory::Interval reinstallPause = std::chrono::milliseconds(500);

    // Run once after each successful restart and before the daemon is asked
    // again (in the application: the connection's recovery reset); it calls
    // its argument when done.
    using PrepareConnection = std::function<void(std::function<void()> done)>;

    DaemonVersionChecker(AppDaemonConnectionProtocol& daemonConnection, DaemonManagerProtocol& daemonManager,
                         TimerFactory& timers, std::string applicationVersion,
                         PrepareConnection prepareConnectionAfterReinstall);
    ~DaemonVersionChecker();

    // `done` runs on the main executor with the outcome; never fails.
    void check(std::function<void(CheckResult)> done);

    // The daemon's version, or the query's own failure, or a connection
    // failure "Daemon version query timed out" once the limit has passed.
    // The first outcome decides; `done` runs once the other has ended too
    // (a cancelled timer ends at once, a late answer is discarded).
    void getDaemonVersionWithTimeout(std::function<void(AsyncResult<std::string>)> done);

private:
    void checkVersion(std::function<void(CheckResult)> done);
    void attemptReinstall(std::function<void(CheckResult)> done);
    void verifyReinstalled(std::function<void(CheckResult)> done);

    AppDaemonConnectionProtocol& daemonConnection_;
    DaemonManagerProtocol& daemonManager_;
    TimerFactory& timers_;
    const std::string applicationVersion_;
    const PrepareConnection prepareConnectionAfterReinstall_;
    std::shared_ptr<DaemonVersionChecker*> alive_;
};

std::string_view rawValue(DaemonVersionChecker::CheckResult result);

} // namespace pellmark
