// The activity delegates of one connection and the filter each asked for.
// One daemon subscription carries one filter, the stream filter; a delegate
// whose own filter differs from it gets only the events its filter lets
// through (an empty result is not delivered), so a delegate never sees
// what it excluded. A delegate added without a filter takes the stream as
// it comes. Broadcasts run on the main executor, each over a snapshot of
// the live delegates in the order they were added.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/ActivityFilter.hpp"
#include "xpc/app/ActivityStreamDelegate.hpp"
#include "xpc/app/WeakDelegateList.hpp"

namespace pellmark {

class ActivityStreamDelegateRegistry {
public:
    using Filter = std::optional<ActivityFilter>;

    // True when the delegate was not registered before; a delegate already
    // there keeps its first filter.
    bool add(const std::shared_ptr<ActivityStreamDelegate>& delegate, Filter filter = std::nullopt);
    void remove(const std::shared_ptr<ActivityStreamDelegate>& delegate);
    std::vector<std::shared_ptr<ActivityStreamDelegate>> getActiveDelegates();
    // The filters of the live delegates that gave one.
    std::vector<ActivityFilter> activeFilters();

    // What the daemon filters the stream with; none while unsubscribed or
    // while a subscription request is under way or failed.
    void setStreamFilter(Filter filter);

    void broadcast(const std::vector<ActivityEvent>& events);
    void broadcast(const std::vector<AccessPattern>& patterns);
    void broadcastPause(const std::string& reason);
    void broadcastResume();

private:
    WeakDelegateList<ActivityStreamDelegate, Filter> delegates_;
    std::mutex streamFilterMutex_;
    Filter streamFilter_; // guarded by streamFilterMutex_
};

} // namespace pellmark
