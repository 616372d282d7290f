// Feeds one decoded activity batch to the daemon's four activity sinks, one
// after the other: storage (with alerting), the live stream, the daily
// statistics and the per-application observations. Nothing is filtered,
// dropped or reordered before storage and the stream; the statistics get
// one call per distinct key of the batch and the observations one call per
// observed event (ActivityBatchSummary).
//
// Runs of different batches are not ordered by this class: the extension
// request handler posts them to a serial executor, which runs them one at a
// time in the order the batches were received.
#pragma once

#include <memory>
#include <vector>

#include "core/model/ActivityEvent.hpp"
#include "daemon/ActivityBatchStorage.hpp"
#include "daemon/ActivityStreamDispatching.hpp"
#include "daemon/database/ObservedAppBatcher.hpp"
#include "daemon/database/StatsBatcher.hpp"

namespace pellmark {

class ActivityBatchFanOut {
public:
    // Without `activityDispatcher` (no live stream yet) the batch goes to
    // the other three sinks.
    ActivityBatchFanOut(ActivityBatchStorage storage, std::shared_ptr<ActivityStreamDispatching> activityDispatcher,
                        std::shared_ptr<StatsBatcher> statsBatcher,
                        std::shared_ptr<ObservedAppBatcher> observedAppBatcher);

    // Never throws: a storage failure is logged and the other sinks still
    // receive the batch. `stored` hears whether the batch reached the
    // database (ActivityBatchStorage::persist).
    void process(const std::vector<ActivityEvent>& events,
                 ActivityBatchStorage::StoredCallback stored = {}) const;

private:
    const ActivityBatchStorage storage_;
    const std::shared_ptr<ActivityStreamDispatching> activityDispatcher_;
    const std::shared_ptr<StatsBatcher> statsBatcher_;
    const std::shared_ptr<ObservedAppBatcher> observedAppBatcher_;
};

} // namespace pellmark
