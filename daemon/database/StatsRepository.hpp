// The daily statistics in `daily_stats`: single events, period sums,
// filtered counts and pruning. Batches come through StatsBatcher.
#pragma once

#include <memory>

#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/StatsRepositoryProtocol.hpp"

namespace pellmark {

class StatsRepository final : public StatsRepositoryProtocol {
public:
    explicit StatsRepository(std::shared_ptr<DatabaseManager> databaseManager);

    // Throws StatsError::invalidProcessPath for an empty process path.
    void recordEvent(std::int64_t date, const std::string& processPath, const std::string& eventType,
                     Decision decision, Date timestamp) override;
    StatsSnapshot snapshot(StatsPeriod period, Date now) override;
    std::int64_t deleteStats(std::int64_t olderThanDays, Date now) override;
    std::int64_t summary(const std::optional<ActivityFilter>& filter) override;

private:
    std::shared_ptr<DatabaseManager> databaseManager_;
};

} // namespace pellmark
