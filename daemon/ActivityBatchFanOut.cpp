/*
 * Hands one activity batch first to storage, then to the live stream, the statistics batcher and
 * the observed-application batcher. Each of the last three runs in its own try block, so an
 * exception from one is logged and the next sink still runs. Storage is called outside any try
 * block and reports its outcome only through the callback.
 */
#include "daemon/ActivityBatchFanOut.hpp"

#include "daemon/ExtensionHandlerLog.hpp"
#include "daemon/ActivityBatchSummary.hpp"

namespace pellmark {

ActivityBatchFanOut::ActivityBatchFanOut(ActivityBatchStorage storage,
                                         std::shared_ptr<ActivityStreamDispatching> activityDispatcher,
                                         std::shared_ptr<StatsBatcher> statsBatcher,
                                         std::shared_ptr<ObservedAppBatcher> observedAppBatcher)
    : storage_(std::move(storage)), activityDispatcher_(std::move(activityDispatcher)),
      statsBatcher_(std::move(statsBatcher)), observedAppBatcher_(std::move(observedAppBatcher)) {}

void ActivityBatchFanOut::process(const std::vector<ActivityEvent>& events,
                                  ActivityBatchStorage::StoredCallback stored) const {
    // The callback is moved into persist, which alone calls it; process does not use `stored`
    // afterwards.
    storage_.persist(events, std::move(stored));
    // The sinks below report no failures of their own; anything that
    // escapes one is logged, and the batch still reaches the others.
    try {
        // A missing dispatcher is skipped without an error, and enqueue may hold this call until
        // the stream takes the batch.
        if (activityDispatcher_) activityDispatcher_->enqueue(events);
    } catch (const std::exception& error) {
        extensionHandlerLog().error("Activity stream refused a batch: {}", error.what());
    }
    try {
        // One record call is made per distinct day, path, event type and decision: ten matching
        // events give one call with count 10.
        for (const auto& [key, count] : statisticsCounts(events)) {
            statsBatcher_->record(key.statsKey, key.decision, count);
        }
    } catch (const std::exception& error) {
        extensionHandlerLog().error("Statistics refused a batch: {}", error.what());
    }
    try {
        // Each event of an identity becomes its own call, but all of them carry the path and
        // signature of that identity's first event.
        for (const auto& [key, entry] : applicationEntries(events)) {
            for (const auto& [decision, timestamp] : entry.decisions) {
                observedAppBatcher_->recordObservation(key.tier, key.value, decision, timestamp, entry.processPath,
                                                       entry.observedSignatureResult);
            }
        }
    } catch (const std::exception& error) {
        extensionHandlerLog().error("Observations refused a batch: {}", error.what());
    }
}

} // namespace pellmark
