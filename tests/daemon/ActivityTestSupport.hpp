// Activity events and a real database file for the activity store's tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "core/model/ActivityEvent.hpp"
#include "daemon/DatabaseTestSupport.hpp"

namespace pellmark::testsupport {

struct EventSpec {
    std::string processPath = "/usr/bin/ssh";
    std::string targetPath = "/home/alice/.ssh/id_ed25519";
    ESEventType type = ESEventType::authOpen;
    Decision decision = Decision::allow();
    double unixSeconds = 1741600000;
    std::optional<ProcessInfo> processInfo = ProcessInfo{.pid = 4242, .ppid = 1, .signingId = std::nullopt,
                                                         .teamId = std::nullopt, .signerType = std::nullopt};
    DecisionSource source = DecisionSource::categoryDefault();
};

inline ActivityEvent makeEvent(const EventSpec& spec = {}) {
    return ActivityEvent{.id = UUID::random(),
                         .type = spec.type,
                         .processPath = spec.processPath,
                         .targetPath = spec.targetPath,
                         .timestamp = Date::fromUnix(spec.unixSeconds),
                         .decision = spec.decision,
                         .processInfo = spec.processInfo,
                         .source = spec.source};
}

inline ProcessInfo signedBy(std::optional<std::string> signingId, std::optional<std::string> teamId) {
    return ProcessInfo{.pid = 100, .ppid = 1, .signingId = std::move(signingId), .teamId = std::move(teamId),
                       .signerType = std::nullopt};
}

// A database file of its own in a private folder.
struct FileDatabase {
    TemporaryDirectory folder;
    std::shared_ptr<DatabaseManager> manager = openDatabase(folder.file("pellmark.db"));

    // A connection of the test's own, to look at the file or to change its
    // schema (triggers) behind the stores' backs.
    SQLite::Database connection() const {
        SQLite::Database db(folder.file("pellmark.db"), SQLite::OPEN_READWRITE);
        db.setBusyTimeout(5000);
        return db;
    }
};

// A sleep on the manual executor's virtual clock.
inline SleepFunction virtualSleep(ManualExecutor& executor) {
    auto sleeper = std::make_shared<ContinuousSleeper>(executor);
    return [sleeper](std::chrono::nanoseconds duration, std::stop_token stop, AsyncCompletion done) {
        sleeper->sleep(duration, std::move(stop), std::move(done));
    };
}

} // namespace pellmark::testsupport
