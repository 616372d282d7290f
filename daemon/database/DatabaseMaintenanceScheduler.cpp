/*
 * Runs database maintenance on a period: a cycle reads three limits from settings, prunes events
 * by age, then by count, then by file size, checkpoints the write-ahead log and runs VACUUM when
 * many pages are free. start passes the cycle to periodicFlushLoop holding only a weak pointer, so
 * the loop does not keep the scheduler alive.
 */
#include "daemon/database/DatabaseMaintenanceScheduler.hpp"

#include <limits>

#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

namespace {

// Defaults for settings that are absent or cannot be read.
constexpr std::int64_t defaultMaxEventAgeDays = 7;
constexpr std::int64_t defaultMaxEvents = 500000;
constexpr std::int64_t defaultMaxDatabaseSizeMB = 500;
constexpr double secondsPerDay = 86400.0;
constexpr std::int64_t bytesPerMiB = 1048576;
constexpr double freelistThreshold = 0.2;

} // namespace

DatabaseMaintenanceScheduler::DatabaseMaintenanceScheduler(
    std::shared_ptr<ActivityRepositoryProtocol> activityRepository,
    std::shared_ptr<SettingsRepositoryProtocol> settingsRepository, std::shared_ptr<DatabaseManager> databaseManager,
    std::function<Date()> clock)
    : activityRepository_(std::move(activityRepository)), settingsRepository_(std::move(settingsRepository)),
      databaseManager_(std::move(databaseManager)), clock_(std::move(clock)), logger_(PellmarkConstants::logger("maintenance")) {}

std::stop_source DatabaseMaintenanceScheduler::start(Executor& executor, std::chrono::nanoseconds interval,
                                                     std::shared_ptr<Sleeper> sleeper) {
    // weak_from_this is empty unless the scheduler is owned by a shared_ptr; without one, every
    // cycle does nothing.
    std::weak_ptr<DatabaseMaintenanceScheduler> weakSelf = weak_from_this();
    FlushFunction cycle = [weakSelf](std::stop_token, AsyncCompletion done) {
        if (auto self = weakSelf.lock()) self->runCycle(MaintenanceTrigger::periodic);
        // done is called even when the scheduler is gone.
        done(nullptr);
    };
    return periodicFlushLoop(executor, interval, std::move(sleeper), std::move(cycle));
}

// An absent setting and any exception from the settings store both give the fallback.
std::int64_t DatabaseMaintenanceScheduler::limit(SettingKey key, std::int64_t fallback) {
    try {
        return settingsRepository_->get<std::int64_t>(key).value_or(fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

DatabaseMaintenanceScheduler::MaintenanceCycleObservation
DatabaseMaintenanceScheduler::runCycle(MaintenanceTrigger trigger) {
    const std::int64_t maxAgeDays = limit(SettingKey::maxEventAgeDays, defaultMaxEventAgeDays);
    const std::int64_t maxEvents = limit(SettingKey::maxEvents, defaultMaxEvents);
    const std::int64_t maxSizeMB = limit(SettingKey::maxDatabaseSizeMB, defaultMaxDatabaseSizeMB);
    pruneByAge(maxAgeDays);
    pruneByCount(maxEvents);
    pruneBySize(maxSizeMB, maxEvents);
    // The observation holds only the checkpoint result; the outcome of VACUUM is not part of it.
    MaintenanceCycleObservation observation{checkpoint(trigger)};
    vacuumIfNeeded();
    return observation;
}

void DatabaseMaintenanceScheduler::pruneByAge(std::int64_t maxAgeDays) {
    // Zero or a negative age turns this prune off.
    if (maxAgeDays <= 0) return;
    try {
        // With 7 days the cutoff is the clock's time minus 604800 seconds, passed to deleteEvents.
        const Date cutoff = clock_().addingTimeInterval(static_cast<double>(maxAgeDays) * -secondsPerDay);
        const std::int64_t deleted = activityRepository_->deleteEvents(cutoff);
        if (deleted > 0) logger_.info("Pruned {} events older than {} days", deleted, maxAgeDays);
    } catch (const std::exception& error) {
        logger_.error("Age prune failed: {}", error.what());
    }
}

void DatabaseMaintenanceScheduler::pruneByCount(std::int64_t maxEvents) {
    // A limit below 1 turns the count prune off.
    if (maxEvents < 1) return;
    try {
        const std::int64_t deleted = activityRepository_->pruneEvents(maxEvents, reservePerDecision);
        if (deleted > 0) logger_.info("Pruned {} events exceeding {} limit", deleted, maxEvents);
    } catch (const std::exception& error) {
        logger_.error("Count prune failed: {}", error.what());
    }
}

void DatabaseMaintenanceScheduler::pruneBySize(std::int64_t maxDatabaseSizeMB, std::int64_t maxEvents) {
    const auto size = databaseManager_->databaseSizeBytes();
    // No size, as when the files are missing or empty, skips this prune.
    if (!size) return;
    // A limit whose byte count does not fit in 64 bits is no limit.
    if (maxDatabaseSizeMB > std::numeric_limits<std::int64_t>::max() / bytesPerMiB) return;
    // A file at or under the limit is left alone: 500 MB allows 524288000 bytes, so a 600 MB file
    // goes on to the prune.
    if (maxDatabaseSizeMB * bytesPerMiB >= *size) return;
    // Half the event limit, at least 1: 500000 gives 250000, and a limit of 0 or 1, even one that
    // turned the count prune off, gives 1.
    const std::int64_t target = std::max<std::int64_t>(maxEvents / 2, 1);
    logger_.error("Database {}MB exceeds {}MB limit, emergency prune to {}", *size / bytesPerMiB, maxDatabaseSizeMB,
                  target);
    try {
        const std::int64_t deleted = activityRepository_->pruneEvents(target, reservePerDecision);
        if (deleted > 0) logger_.info("Emergency pruned {} events", deleted);
    } catch (const std::exception& error) {
        logger_.error("Emergency prune failed: {}", error.what());
    }
}

std::optional<DatabaseManager::WALCheckpointObservation>
DatabaseMaintenanceScheduler::checkpoint(MaintenanceTrigger trigger) {
    // Startup runs a truncating checkpoint; every other trigger runs a passive one.
    const auto mode = trigger == MaintenanceTrigger::startup ? DatabaseManager::WALCheckpointMode::truncate
                                                             : DatabaseManager::WALCheckpointMode::passive;
    try {
        const auto observation = databaseManager_->checkpointWAL(mode);
        const std::int64_t remaining = observation.walFrameCount - observation.checkpointedFrameCount;
        // Frames not yet checkpointed are logged as an error, for example 120 frames with 100
        // checkpointed leaves 20; otherwise info is logged, except for a periodic checkpoint of an
        // empty log.
        if (remaining > 0) {
            logger_.error("WAL checkpoint {} mode={} walFrames={} checkpointed={} remaining={} elapsedMs={:.1f}",
                          rawValue(trigger), rawValue(mode), observation.walFrameCount,
                          observation.checkpointedFrameCount, remaining, observation.elapsedMilliseconds);
        } else if (!(observation.walFrameCount == 0 && trigger == MaintenanceTrigger::periodic)) {
            logger_.info("WAL checkpoint {} mode={} walFrames={} checkpointed={} remaining=0 elapsedMs={:.1f}",
                         rawValue(trigger), rawValue(mode), observation.walFrameCount,
                         observation.checkpointedFrameCount, observation.elapsedMilliseconds);
        }
        return observation;
    } catch (const std::exception& error) {
        logger_.error("WAL checkpoint failed: {}", error.what());
        // A failed checkpoint yields no observation instead of throwing.
        return std::nullopt;
    }
}

void DatabaseMaintenanceScheduler::vacuumIfNeeded() {
    try {
        const double ratio = databaseManager_->freelistRatio();
        // VACUUM runs only above 20 percent free pages: a ratio of 0.25 logs 25.0% and vacuums.
        if (ratio <= freelistThreshold) return;
        logger_.info("Freelist ratio {:.1f}%, running VACUUM", ratio * 100.0);
        // It runs outside a transaction because SQLite refuses VACUUM inside one.
        databaseManager_->writeWithoutTransaction("VACUUM");
    } catch (const std::exception& error) {
        logger_.error("VACUUM check failed: {}", error.what());
    }
}

} // namespace pellmark
