// Keeps the database within its retention settings and its files compact.
// Every cycle, in this order: delete activity older than "maxEventAgeDays",
// trim activity to "maxEvents" rows, prune harder when the files exceed
// "maxDatabaseSizeMB", checkpoint the write-ahead log (automatic
// checkpoints are off), and VACUUM when more than a fifth of the pages are
// free. Limits are read afresh each cycle; no step's failure stops the
// cycle, and none leaves the scheduler: each is logged.
//
// Only the activity table is pruned. Cycles never overlap: the periodic
// loop runs one at a time, and the database writes go through the
// manager's single writer like any other write.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"
#include "daemon/database/ActivityRepositoryProtocol.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/SettingsRepositoryProtocol.hpp"

namespace pellmark {

class DatabaseMaintenanceScheduler : public std::enable_shared_from_this<DatabaseMaintenanceScheduler> {
public:
    // A startup cycle truncates the log; a periodic one checkpoints
    // passively, never waiting for readers or writers.
    enum class MaintenanceTrigger { startup, periodic };

    struct MaintenanceCycleObservation {
        // Absent when the checkpoint failed.
        std::optional<DatabaseManager::WALCheckpointObservation> checkpointObservation;
        bool operator==(const MaintenanceCycleObservation&) const = default;
    };

    // Rows kept per preserved decision in every count-based prune.
    static constexpr std::int64_t reservePerDecision = 100;

    DatabaseMaintenanceScheduler(std::shared_ptr<ActivityRepositoryProtocol> activityRepository,
                                 std::shared_ptr<SettingsRepositoryProtocol> settingsRepository,
                                 std::shared_ptr<DatabaseManager> databaseManager,
                                 std::function<Date()> clock = Date::now);

    // Runs a periodic cycle every interval on the executor, the first one
    // interval after the start, until the returned source is stopped. The
    // loop holds the scheduler weakly and does nothing once it is gone. A
    // cycle blocks the executor's thread while it runs.
    std::stop_source start(Executor& executor, std::chrono::nanoseconds interval, std::shared_ptr<Sleeper> sleeper);

    MaintenanceCycleObservation runCycle(MaintenanceTrigger trigger);

    void pruneByAge(std::int64_t maxAgeDays);
    void pruneByCount(std::int64_t maxEvents);
    void pruneBySize(std::int64_t maxDatabaseSizeMB, std::int64_t maxEvents);
    std::optional<DatabaseManager::WALCheckpointObservation> checkpoint(MaintenanceTrigger trigger);
    void vacuumIfNeeded();

private:
    std::int64_t limit(SettingKey key, std::int64_t fallback);

    std::shared_ptr<ActivityRepositoryProtocol> activityRepository_;
    std::shared_ptr<SettingsRepositoryProtocol> settingsRepository_;
    std::shared_ptr<DatabaseManager> databaseManager_;
    std::function<Date()> clock_;
    const log::Logger& logger_;
};

template <>
struct RawTextEnum<DatabaseMaintenanceScheduler::MaintenanceTrigger> {
    static constexpr std::string_view typeName = "MaintenanceTrigger";
    static constexpr std::array cases{
        std::pair{DatabaseMaintenanceScheduler::MaintenanceTrigger::startup, std::string_view("startup")},
        std::pair{DatabaseMaintenanceScheduler::MaintenanceTrigger::periodic, std::string_view("periodic")},
    };
};

} // namespace pellmark
