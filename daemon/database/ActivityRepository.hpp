// The daemon's store of activity events: `activity_events`, each row
// pointing to the shared `process_identities` row of its process. Copies
// share one cache of identity row ids, so a stream of events from known
// processes writes no identity statement.
//
// Reads run on reader connections, writes (batches, prunes, relabelling)
// one at a time on the manager's writer. The store logs nothing; failures
// reach callers as DatabaseError::queryFailed ("read" or "write").
#pragma once

#include <cstddef>
#include <memory>

#include "daemon/database/ActivityRepositoryProtocol.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/ProcessIdentityIDCache.hpp"

namespace pellmark {

class ActivityRepository final : public ActivityRepositoryProtocol {
public:
    explicit ActivityRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                std::size_t identityCacheCapacity = ProcessIdentityIDCache::defaultCapacity);

    void insert(const ActivityEvent& event) override;
    void insertBatch(const std::vector<ActivityEvent>& events) override;
    std::vector<RejectedActivityEvent> insertBatchIsolatingRejected(const std::vector<ActivityEvent>& events) override;

    std::vector<ActivityEvent> query(const std::optional<ActivityFilter>& filter, std::optional<std::int64_t> limit,
                                     std::optional<std::int64_t> offset) override;
    std::int64_t count(const std::optional<ActivityFilter>& filter) override;

    std::int64_t deleteEvents(Date olderThan) override;
    std::int64_t pruneEvents(std::int64_t keepingNewest, std::int64_t reservePerDecision) override;
    std::int64_t applyRuleRetroactively(const Rule& rule) override;

    const ProcessIdentityIDCache& processIdentityCache() const { return *processIdentityCache_; }

private:
    std::vector<RejectedActivityEvent> write(const std::vector<ActivityEvent>& events, bool isolatingRejected);

    std::shared_ptr<DatabaseManager> databaseManager_;
    std::shared_ptr<ProcessIdentityIDCache> processIdentityCache_;
};

} // namespace pellmark
