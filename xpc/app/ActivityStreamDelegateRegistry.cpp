/*
 * Keeps activity delegates with their filters in a WeakDelegateList and fans out event, pattern,
 * pause and resume broadcasts to the live ones. Event broadcasts compare each delegate's filter
 * with the stream filter from setStreamFilter: an absent or matching filter gets the batch
 * unchanged, any other gets only the events activityFilterAccepts lets through. The stream filter
 * is read under its mutex once per broadcast, so a concurrent change takes effect from the next
 * broadcast.
 */
#include "xpc/app/ActivityStreamDelegateRegistry.hpp"

#include "core/model/ActivityFilterMatching.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {
namespace {

const log::Logger& registryLog() { return PellmarkConstants::logger("delegate-registry"); }

} // namespace

bool ActivityStreamDelegateRegistry::add(const std::shared_ptr<ActivityStreamDelegate>& delegate, Filter filter) {
    std::size_t total = 0;
    // The list reports the new total through the out-parameter; a delegate already registered
    // returns false and logs nothing.
    if (!delegates_.add(delegate, std::move(filter), total)) return false;
    registryLog().debug("Added delegate (total: {})", total);
    return true;
}

void ActivityStreamDelegateRegistry::remove(const std::shared_ptr<ActivityStreamDelegate>& delegate) {
    // remove returns the number still registered, which is what gets logged.
    registryLog().debug("Removed delegate (remaining: {})", delegates_.remove(delegate));
}

std::vector<std::shared_ptr<ActivityStreamDelegate>> ActivityStreamDelegateRegistry::getActiveDelegates() {
    std::vector<std::shared_ptr<ActivityStreamDelegate>> live;
    for (auto& entry : delegates_.active()) live.push_back(std::move(entry.delegate));
    return live;
}

std::vector<ActivityFilter> ActivityStreamDelegateRegistry::activeFilters() {
    std::vector<ActivityFilter> filters;
    for (auto& entry : delegates_.active()) {
        // Delegates added without a filter contribute nothing, so this can be shorter than the
        // delegate list.
        if (entry.extra) filters.push_back(std::move(*entry.extra));
    }
    return filters;
}

void ActivityStreamDelegateRegistry::setStreamFilter(Filter filter) {
    std::lock_guard lock(streamFilterMutex_);
    streamFilter_ = std::move(filter);
}

void ActivityStreamDelegateRegistry::broadcast(const std::vector<ActivityEvent>& events) {
    const auto live = delegates_.active();
    Filter streamFilter;
    {
        std::lock_guard lock(streamFilterMutex_);
        // Copied under the lock and released before any delegate runs, so a delegate that calls
        // setStreamFilter from its callback cannot block on the mutex.
        streamFilter = streamFilter_;
    }
    registryLog().debug("Broadcast {} events to {} delegates", events.size(), live.size());
    for (const auto& [delegate, filter] : live) {
        // With no stream filter set, only unfiltered delegates take this path; every filtered one
        // is filtered here instead.
        if (!filter || filter == streamFilter) {
            delegate->didReceiveActivityBatch(events);
            continue;
        }
        std::vector<ActivityEvent> accepted;
        for (const ActivityEvent& event : events) {
            if (activityFilterAccepts(*filter, event)) accepted.push_back(event);
        }
        // A batch filtered down to nothing is skipped, but an empty incoming batch is still passed
        // on: three events with none accepted means no call, zero events means a call with an
        // empty batch.
        if (accepted.empty() && !events.empty()) continue;
        delegate->didReceiveActivityBatch(accepted);
    }
}

void ActivityStreamDelegateRegistry::broadcast(const std::vector<AccessPattern>& patterns) {
    const auto live = delegates_.active();
    registryLog().debug("Broadcast {} patterns to {} delegates", patterns.size(), live.size());
    // Patterns go to every live delegate with no filtering.
    for (const auto& entry : live) entry.delegate->didReceivePatternBatch(patterns);
}

void ActivityStreamDelegateRegistry::broadcastPause(const std::string& reason) {
    // Pause and resume reach every live delegate, unfiltered and without logging.
    for (const auto& entry : delegates_.active()) entry.delegate->streamPaused(reason);
}

void ActivityStreamDelegateRegistry::broadcastResume() {
    for (const auto& entry : delegates_.active()) entry.delegate->streamResumed();
}

} // namespace pellmark
