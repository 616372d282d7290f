// The daemon's store of activity events in `activity_events` (each row
// pointing to its `process_identities` row).
#pragma once

#include <memory>

#include "daemon/database/ActivityRepositoryProtocol.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace pellmark {

class ActivityRepository final : public ActivityRepositoryProtocol {
public:
    explicit ActivityRepository(std::shared_ptr<DatabaseManager> databaseManager);

    std::int64_t deleteEvents(Date olderThan) override;
    std::int64_t pruneEvents(std::int64_t keepingNewest, std::int64_t reservePerDecision) override;

private:
    std::shared_ptr<DatabaseManager> databaseManager_;
};

} // namespace pellmark
