/*
 * Runs the daemon version check as a chain of callbacks: the service status, then a timed version
 * query, then on a mismatch a unit restart, an optional connection reset, a short pause and a
 * second timed query. Every callback captures the shared alive_ cell rather than this. The
 * destructor nulls that cell, so callbacks that arrive after destruction return without calling
 * done. The timed query is a small shared race object between the connection's answer and a timer,
 * and whichever reports first settles it.
 */
#include "app/lifecycle/DaemonVersionChecker.hpp"

#include <optional>
#include <utility>

#include "foundation/concurrency/ExceptionText.hpp"
#include "core/model/DaemonError.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

using CheckResult = DaemonVersionChecker::CheckResult;
using VersionResult = AsyncResult<std::string>;

const log::Logger& checkerLog() {
    static const log::Logger instance("DaemonVersionChecker");
    return instance;
}

// One query racing its time limit, on the main executor.
struct VersionRace {
    std::function<void(VersionResult)> done;
    std::shared_ptr<CancellableTimer> timer;
    std::optional<VersionResult> outcome;
    bool queryEnded = false;

    // The first outcome sticks, and decide ignores any later one from the other side.
    void decide(VersionResult result) {
        if (!outcome) outcome = std::move(result);
    }
    // Both sides have ended once the query has: the timer either fired or
    // was cancelled when the query decided.
    void finishIfEnded() {
        // This waits for the query to end. A timeout decides the outcome, but done is held until
        // the connection's answer also arrives. The timeout outcome is then delivered, not the
        // late answer.
        if (!queryEnded || !outcome || !done) return;
        if (outcome->hasValue()) checkerLog().debug("getDaemonVersionWithTimeout returning: {}", outcome->value());
        // The exchange clears done before calling it, so a second call to finishIfEnded does
        // nothing.
        std::exchange(done, nullptr)(std::move(*outcome));
    }
};

} // namespace

std::string_view rawValue(DaemonVersionChecker::CheckResult result) {
    switch (result) {
    case CheckResult::matched: return "matched";
    case CheckResult::reinstalled: return "reinstalled";
    case CheckResult::requiresSetup: return "requiresSetup";
    case CheckResult::notResponding: return "notResponding";
    }
    // Reached only for a value outside the enum.
    return "unknown";
}

DaemonVersionChecker::DaemonVersionChecker(AppDaemonConnectionProtocol& daemonConnection,
                                           DaemonManagerProtocol& daemonManager, TimerFactory& timers,
                                           std::string applicationVersion,
                                           PrepareConnection prepareConnectionAfterReinstall)
    : daemonConnection_(daemonConnection), daemonManager_(daemonManager), timers_(timers),
      applicationVersion_(std::move(applicationVersion)),
      prepareConnectionAfterReinstall_(std::move(prepareConnectionAfterReinstall)),
      alive_(std::make_shared<DaemonVersionChecker*>(this)) {}

// After this, any callback still queued sees null and drops its result, including its done.
DaemonVersionChecker::~DaemonVersionChecker() { *alive_ = nullptr; }

void DaemonVersionChecker::check(std::function<void(CheckResult)> done) {
    daemonManager_.status([alive = alive_, done = std::move(done)](ServiceRegistrationStatus status) {
        DaemonVersionChecker* self = *alive;
        if (!self) return;
        // Any status other than enabled, unknown included, skips the query and asks for setup.
        if (status != ServiceRegistrationStatus::enabled) {
            checkerLog().info("Daemon not enabled, skipping version check");
            return done(CheckResult::requiresSetup);
        }
        self->checkVersion(done);
    });
}

void DaemonVersionChecker::checkVersion(std::function<void(CheckResult)> done) {
    getDaemonVersionWithTimeout([alive = alive_, done](VersionResult result) {
        DaemonVersionChecker* self = *alive;
        if (!self) return;
        if (!result.hasValue()) {
            // Slow is not broken: restarting here would kill a daemon that is
            // only busy, and a dead one is restarted by its unit.
            checkerLog().error("Failed to get daemon version: {}", exceptionText(result.error()));
            checkerLog().info("Daemon not responding - leaving it running");
            return done(CheckResult::notResponding);
        }
        const std::string& version = result.value();
        // This test comes before the comparison, so "unknown" counts as a mismatch even if the
        // application's own version were also "unknown".
        if (version == "unknown") {
            checkerLog().error("Daemon returned unknown version - treating as mismatch");
            return self->attemptReinstall(done);
        }
        if (version == self->applicationVersion_) {
            checkerLog().info("Daemon version matches app: {}", version);
            return done(CheckResult::matched);
        }
        checkerLog().error("Daemon version mismatch - app version: {}, daemon version: {}", self->applicationVersion_,
                           version);
        self->attemptReinstall(done);
    });
}

void DaemonVersionChecker::attemptReinstall(std::function<void(CheckResult)> done) {
    daemonManager_.reinstall([alive = alive_, done](std::exception_ptr error) {
        DaemonVersionChecker* self = *alive;
        if (!self) return;
        if (error) {
            checkerLog().error("Auto-reinstall failed: {}", exceptionText(error));
            return done(CheckResult::requiresSetup);
        }
        checkerLog().info("Daemon reinstalled successfully");
        // The pause and the second query are wrapped together, so they run after the connection
        // preparation calls back, or at once if no preparation was given.
        auto pauseThenVerify = [alive, done] {
            DaemonVersionChecker* self = *alive;
            if (!self) return;
            // The timer keeps itself alive until it fires.
            self->timers_.makeTimer(reinstallPause, [alive, done] {
                if (DaemonVersionChecker* self = *alive) self->verifyReinstalled(done);
            });
        };
        if (self->prepareConnectionAfterReinstall_) {
            self->prepareConnectionAfterReinstall_(pauseThenVerify);
        } else {
            pauseThenVerify();
        }
    });
}

void DaemonVersionChecker::verifyReinstalled(std::function<void(CheckResult)> done) {
    getDaemonVersionWithTimeout([alive = alive_, done](VersionResult result) {
        DaemonVersionChecker* self = *alive;
        if (!self) return;
        if (!result.hasValue()) {
            // Restarted, but not answering yet: the same as before the
            // restart, and no reason for a second one.
            checkerLog().error("Cannot verify reinstalled daemon: {}", exceptionText(result.error()));
            return done(CheckResult::notResponding);
        }
        const std::string& version = result.value();
        // A restart gets no second attempt: a version that still differs, "unknown" included, ends
        // as requiresSetup.
        if (version == self->applicationVersion_) {
            checkerLog().info("Reinstalled daemon version matches: {}", version);
            return done(CheckResult::reinstalled);
        }
        checkerLog().error("{}", "Version mismatch after reinstall: daemon version " + version + " != app " +
                                     self->applicationVersion_);
        done(CheckResult::requiresSetup);
    });
}

void DaemonVersionChecker::getDaemonVersionWithTimeout(std::function<void(VersionResult)> done) {
    checkerLog().debug("Starting getDaemonVersion with {}s timeout", static_cast<long long>(versionQueryTimeout.count()));
    // Worked order: if the answer comes at 2 s, it cancels the timer and decides. If the timer
    // fires at 5 s, it decides with the timeout error, and done waits for the answer, which is
    // then dropped.
    auto race = std::make_shared<VersionRace>();
    race->done = std::move(done);
    // The query's completion keeps the race; the timer only looks at it.
    race->timer = timers_.makeTimer(versionQueryTimeout, [weak = std::weak_ptr<VersionRace>(race)] {
        const auto race = weak.lock();
        if (!race || race->outcome) return;
        checkerLog().debug("Timeout task: timer expired");
        race->decide(VersionResult::failure(
            std::make_exception_ptr(DaemonError::connectionFailed("Daemon version query timed out"))));
        race->finishIfEnded();
    });
    checkerLog().debug("XPC task: calling getDaemonVersion");
    daemonConnection_.getDaemonVersion([race](VersionResult result) {
        if (result.hasValue()) {
            checkerLog().debug("XPC task: got daemon version {}", result.value());
        } else {
            checkerLog().debug("XPC task: failed with {}", exceptionText(result.error()));
        }
        // queryEnded is set before finishing, so finishIfEnded can deliver whichever outcome
        // decided: the answer or an earlier timeout.
        race->queryEnded = true;
        if (!race->outcome) {
            race->timer->cancel();
            checkerLog().debug("Timeout task: cancelled (XPC completed first)");
            race->decide(std::move(result));
        }
        race->finishIfEnded();
    });
}

} // namespace pellmark
