// Groups the live activity by process path over a short window and turns
// each group into one AccessPattern: the smallest glob covering the touched
// paths, reads and writes counted, first and last seen, the first five
// paths as samples. The activity stream dispatcher owns one while anyone
// subscribes, records every processed event into it and sends on what it
// reports.
//
// State: the pending groups, under `mutex_`. The report callback runs
// outside the lock, once per group, from the flush loop's executor. The
// flush loop holds the aggregator weakly, and the aggregator stops it when
// it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityEvent.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"

namespace pellmark {

class PatternAggregator : public std::enable_shared_from_this<PatternAggregator> {
public:
    static constexpr std::size_t maxSamplePaths = 5;
    using PatternsReady = std::function<void(std::vector<AccessPattern>)>;

    struct PendingGroup {
        std::string processPath;
        // From the group's first event only.
        std::optional<std::string> signingId;
        std::optional<std::string> teamId;
        std::vector<std::string> paths;
        ActionCounts actionCounts;
        Date firstSeen;
        // The last event recorded, not the latest timestamp.
        Date lastSeen;
    };

    PatternAggregator(std::chrono::nanoseconds aggregationWindow, PatternsReady onPatternsReady);
    ~PatternAggregator();
    PatternAggregator(const PatternAggregator&) = delete;
    PatternAggregator& operator=(const PatternAggregator&) = delete;

    // Events with composed paths; the aggregator does not compose again.
    void record(const ActivityEvent& event);
    void recordBatch(const std::vector<ActivityEvent>& events);
    // Every pending group as a pattern, without the callback.
    std::vector<AccessPattern> takePatterns();
    // Reports every pending group, one callback per group.
    void flush();

    // Flushes once per window on the executor until stop(); a second start
    // while running changes nothing.
    void startFlushLoop(Executor& executor, SleepFunction sleep);
    // Pending groups stay for a later loop.
    void stop();
    bool isFlushLoopRunning() const;

    static AccessPattern makePattern(const PendingGroup& group);

private:
    const std::chrono::nanoseconds aggregationWindow_;
    const PatternsReady onPatternsReady_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, PendingGroup> pendingGroups_; // guarded by mutex_
    std::optional<std::stop_source> flushTask_;                  // guarded by mutex_
};

} // namespace pellmark
