// The version check over the application's real connection (answered by a
// scripted daemon) and the real daemon manager over a fake unit, on
// virtual time: who is restarted, when, and what the launch learns.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lifecycle/DaemonVersionChecker.hpp"
#include "app/lifecycle/FakeServiceRegistration.hpp"
#include "app/lifecycle/ScriptedDaemon.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark::testing {
namespace {

using Result = DaemonVersionChecker::CheckResult;
using namespace std::chrono_literals;
// Counting this selector shows how many version queries reached the daemon.
constexpr std::string_view versionSelector = AppDaemonProtocol::getDaemonVersionSelector;

class DaemonVersionCheckerTest : public ::testing::Test {
protected:
    // The application's version is 2.0 unless a subclass passes another.
    explicit DaemonVersionCheckerTest(std::string appVersion = "2.0")
        : unit_(std::make_shared<FakeServiceRegistration>("tolvane-daemon.service", executor_)),
          manager_(unit_), checker_(*connection_, manager_, timers_, std::move(appVersion), [this](auto done) {
              // Counts the connection preparations, switches the scripted daemon to the
              // post-restart version to stand for the new process, then lets the checker go on.
              ++prepared_;
              // The daemon answers from the new process from now on.
              if (afterRestart_) daemon_->version = *afterRestart_;
              done();
          }) {
        // Enabled by default, so each check queries the daemon unless a test changes the status.
        unit_->currentStatus = ServiceRegistrationStatus::enabled;
    }

    // Starts a check and runs until it has an outcome or the executor idles.
    std::optional<Result> start() {
        result_.reset();
        checker_.check([this](Result result) { result_ = result; });
        // runUntilIdle does not advance virtual time, so a check still waiting on a timer returns
        // nullopt here.
        executor_.runUntilIdle();
        return result_;
    }
    // The fake unit records each call by name; restarts are the entries "restart".
    std::size_t restarts() const { return std::count(unit_->calls.begin(), unit_->calls.end(), "restart"); }
    std::vector<std::string> checkerLines() const { return capture_.messages("DaemonVersionChecker"); }
    // Substring match over the lines logged under the DaemonVersionChecker category.
    bool logged(const std::string& line) const {
        const auto lines = checkerLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& logged) { return logged.find(line) != std::string::npos; });
    }

    log::LogCapture capture_;
    ManualExecutor executor_;
    RealTimerFactory timers_{executor_};
    std::shared_ptr<ScriptedDaemon> daemon_ = std::make_shared<ScriptedDaemon>();
    std::shared_ptr<AppDaemonConnection> connection_ = scriptedConnection(executor_, daemon_);
    std::shared_ptr<FakeServiceRegistration> unit_;
    DaemonManager manager_;
    DaemonVersionChecker checker_;
    // When unset, a restart leaves the daemon's version unchanged.
    std::optional<std::string> afterRestart_;
    int prepared_ = 0;
    std::optional<Result> result_;
};

TEST_F(DaemonVersionCheckerTest, ADaemonThatIsNotEnabledNeedsSetupWithoutAQuery) {
    for (auto status : {ServiceRegistrationStatus::notRegistered, ServiceRegistrationStatus::requiresApproval,
                        ServiceRegistrationStatus::notFound}) {
        unit_->currentStatus = status;
        EXPECT_EQ(start(), Result::requiresSetup) << rawValue(status);
    }
    // None of the three statuses sent a query or a restart.
    EXPECT_TRUE(daemon_->calls.empty());
    EXPECT_EQ(restarts(), 0u);
    EXPECT_TRUE(logged("Daemon not enabled, skipping version check"));
}

// Each row: what the running daemon says, what it says after a restart,
// and what the launch learns.
struct VersionCase {
    const char* name;
    std::string first;
    std::optional<std::string> afterRestart;
    Result expected;
    std::size_t restarts;
};

TEST_F(DaemonVersionCheckerTest, VersionsDecideWhetherTheDaemonIsRestartedOnce) {
    const std::vector<VersionCase> cases{
        {"the application's version", "2.0", std::nullopt, Result::matched, 0},
        {"an older daemon, then the new one", "1.0", "2.0", Result::reinstalled, 1},
        {"a newer daemon, then this one", "3.0", "2.0", Result::reinstalled, 1},
        {"unknown, then the new one", "unknown", "2.0", Result::reinstalled, 1},
        {"still the old one after the restart", "1.0", "1.0", Result::requiresSetup, 1},
    };
    for (const auto& row : cases) {
        unit_->calls.clear();
        capture_.clear();
        daemon_->version = row.first;
        afterRestart_ = row.afterRestart;
        // Drains any work left from the previous row before this row's check starts.
        executor_.runUntilIdle();
        // The restart's pause is on the timer.
        result_.reset();
        checker_.check([this](Result result) { result_ = result; });
        // One second covers the 500ms pause and the second query.
        executor_.advance(1s);
        EXPECT_EQ(result_, row.expected) << row.name;
        EXPECT_EQ(restarts(), row.restarts) << row.name;
    }
    // The capture is cleared for each row, so this line comes from the last row.
    EXPECT_TRUE(logged("Version mismatch after reinstall: daemon version 1.0 != app 2.0"));
    // One preparation for each of the four rows that restarted.
    EXPECT_EQ(prepared_, 4);
}

TEST_F(DaemonVersionCheckerTest, ARestartWaitsHalfASecondAfterPreparingTheConnection) {
    daemon_->version = "1.0";
    afterRestart_ = "2.0";
    // The check is waiting on the 500ms timer after the restart and preparation.
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(prepared_, 1);
    EXPECT_EQ(daemon_->count(versionSelector), 1u);
    // The second query goes out at exactly 500ms, not a millisecond earlier.
    executor_.advance(499ms);
    EXPECT_EQ(daemon_->count(versionSelector), 1u);
    executor_.advance(1ms);
    EXPECT_EQ(result_, Result::reinstalled);
    EXPECT_EQ(daemon_->count(versionSelector), 2u);
    EXPECT_TRUE(logged("Daemon version mismatch - app version: 2.0, daemon version: 1.0"));
    EXPECT_TRUE(logged("Reinstalled daemon version matches: 2.0"));
}

TEST_F(DaemonVersionCheckerTest, AFailedRestartNeedsSetup) {
    daemon_->version = "1.0";
    unit_->failure = std::make_exception_ptr(std::runtime_error("Unit tolvane-daemon.service not loaded."));
    EXPECT_EQ(start(), Result::requiresSetup);
    // No preparation, so the connection is prepared only after a restart succeeds.
    EXPECT_EQ(prepared_, 0);
    EXPECT_TRUE(logged("Auto-reinstall failed: Registration failed: Unit tolvane-daemon.service not loaded."));
}

TEST_F(DaemonVersionCheckerTest, AnAnswerJustInsideTheLimitMatches) {
    // With hold set the daemon keeps its replies until releaseOne.
    daemon_->hold = true;
    daemon_->version = "2.0";
    EXPECT_EQ(start(), std::nullopt);
    // 4900ms is just under the 5s limit.
    executor_.advance(4900ms);
    daemon_->releaseOne(versionSelector);
    executor_.runUntilIdle();
    EXPECT_EQ(result_, Result::matched);
    EXPECT_TRUE(logged("Timeout task: cancelled (XPC completed first)"));
    // The cancelled limit decides nothing later.
    executor_.advance(10s);
    EXPECT_EQ(result_, Result::matched);
}

// A busy daemon is slow, not broken: it keeps running.
TEST_F(DaemonVersionCheckerTest, ADaemonThatDoesNotAnswerInTimeIsNotRespondingAndIsNotRestarted) {
    daemon_->hold = true;
    daemon_->version = "1.0";
    EXPECT_EQ(start(), std::nullopt);
    executor_.advance(5s);
    EXPECT_TRUE(logged("Timeout task: timer expired"));
    // The late answer still ends the race before it reports; it is discarded.
    EXPECT_EQ(result_, std::nullopt);
    executor_.advance(1s);
    daemon_->releaseOne(versionSelector);
    executor_.runUntilIdle();
    EXPECT_EQ(result_, Result::notResponding);
    EXPECT_TRUE(logged("Failed to get daemon version: ") && logged("Daemon version query timed out"));
    EXPECT_EQ(restarts(), 0u);
    // A single query: the checker does not retry after a timeout.
    EXPECT_EQ(daemon_->count(versionSelector), 1u);
}

TEST_F(DaemonVersionCheckerTest, ARestartedDaemonThatDoesNotAnswerIsNotRespondingAndNotRestartedAgain) {
    daemon_->version = "1.0";
    EXPECT_EQ(start(), std::nullopt);
    // Set after the first answer, so only the post-restart query is held.
    daemon_->hold = true;
    // The 500ms pause, then the full 5s limit on the second query.
    executor_.advance(500ms + 5s);
    ASSERT_EQ(daemon_->held.size(), 1u);
    daemon_->releaseOne(versionSelector);
    executor_.runUntilIdle();
    EXPECT_EQ(result_, Result::notResponding);
    EXPECT_TRUE(logged("Cannot verify reinstalled daemon: "));
    // Still one restart: the checker does not restart again.
    EXPECT_EQ(restarts(), 1u);
}

class UnknownApplicationVersionTest : public DaemonVersionCheckerTest {
protected:
    UnknownApplicationVersionTest() : DaemonVersionCheckerTest("unknown") {}
};

TEST_F(UnknownApplicationVersionTest, AnUnknownDaemonIsRestartedOnceAndThenMatches) {
    daemon_->version = "unknown";
    EXPECT_EQ(start(), std::nullopt);
    // afterRestart_ is unset, so the restarted daemon still says "unknown"; the check after the
    // restart accepts it.
    executor_.advance(500ms);
    EXPECT_EQ(result_, Result::reinstalled);
    EXPECT_EQ(restarts(), 1u);
    EXPECT_TRUE(logged("Daemon returned unknown version - treating as mismatch"));
}

} // namespace
} // namespace pellmark::testing
