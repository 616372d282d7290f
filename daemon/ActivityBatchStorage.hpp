// The storage step of one activity batch. With the persistence batcher the
// batch joins its queue (written every 250 ms, then classified and
// delivered there). Without it the batch is written at once in one insert,
// classified and its new alert occurrences delivered. Failures end here:
// they are logged and the caller goes on with the batch's other sinks.
#pragma once

#include <memory>
#include <vector>

#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertDelivering.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/ActivityRepositoryProtocol.hpp"
#include "daemon/database/AlertClassifying.hpp"

namespace pellmark {

class ActivityBatchStorage {
public:
    // `persistenceBatcher` present: the other three are not used.
    // `alertClassifier` absent: no alerts on the direct path.
    // `alertDeliverer` absent: new occurrences are not announced.
    ActivityBatchStorage(std::shared_ptr<ActivityRepositoryProtocol> repository,
                         std::shared_ptr<ActivityPersistenceBatcher> persistenceBatcher,
                         std::shared_ptr<AlertClassifying> alertClassifier,
                         std::shared_ptr<AlertDelivering> alertDeliverer);

    using StoredCallback = ActivityPersistenceBatcher::StoredCallback;

    // Never throws. `stored` (may be empty) hears once whether the whole
    // batch is in the database: with the batcher after the write that took
    // it, on the direct path at once.
    void persist(const std::vector<ActivityEvent>& events, StoredCallback stored = {}) const;

private:
    void classifyAndDeliver(const std::vector<ActivityEvent>& events) const;
    void deliverDirectAlerts(const std::vector<AlertClassificationResult>& results,
                             const std::vector<ActivityEvent>& events) const;

    const std::shared_ptr<ActivityRepositoryProtocol> repository_;
    const std::shared_ptr<ActivityPersistenceBatcher> persistenceBatcher_;
    const std::shared_ptr<AlertClassifying> alertClassifier_;
    const std::shared_ptr<AlertDelivering> alertDeliverer_;
};

} // namespace pellmark
