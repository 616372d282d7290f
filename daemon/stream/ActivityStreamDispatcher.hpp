// The daemon's one live activity stream: every batch the extension reports
// is matched against each subscriber's filter, and each subscriber's
// matches are sent as one JSON array with didReceiveActivityBatch: on every
// tick of the batch timer (0.5 s in the daemon), or at once when they reach
// maxBatchSize. While anyone subscribes, a PatternAggregator sees every
// processed event, and its patterns go to every subscriber that is not
// paused with didReceivePatternBatch: on the same tick.
//
// Threads: all processing, timer ticks and every message to a subscriber
// run on the dispatcher's serial executor, so each subscriber receives its
// messages in order. The callers (the extension's batch run, the request
// service) only change state under `mutex_` and post work; no call here
// waits for processing or for an application. `mutex_` is never held while
// encoding, sending or calling the aggregator.
//
// Bounds: batches waiting for processing are capped at maxQueuedBatches;
// beyond it new batches are dropped, counted and logged (once per run of
// drops), so a stalled stream can never hold back the extension's batches
// or their storage. A subscriber's collection never exceeds maxBatchSize.
// Each application connection's outgoing queue is bounded by the IPC layer;
// what it refuses, the application service's delegate counts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityFilter.hpp"
#include "daemon/ActivityStreamDispatching.hpp"
#include "daemon/stream/PatternAggregator.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

class ActivityStreamDispatcher final : public ActivityStreamDispatching,
                                       public std::enable_shared_from_this<ActivityStreamDispatcher> {
public:
    static constexpr std::size_t maxBatchSize = 10000;
    static constexpr std::size_t maxQueuedBatches = 1024;
    static constexpr std::chrono::milliseconds defaultBatchInterval{500};
    static constexpr std::chrono::milliseconds patternAggregationWindow{50};
    static constexpr std::string_view pauseReason = "Stream paused by request";

    // The executor must outlive the dispatcher; every timer sleeps with
    // `sleep` (the continuous clock in the daemon, virtual time in tests).
    static std::shared_ptr<ActivityStreamDispatcher> create(
        Executor& executor, SleepFunction sleep, std::chrono::nanoseconds batchInterval = defaultBatchInterval);

    ActivityStreamDispatcher(const ActivityStreamDispatcher&) = delete;
    ActivityStreamDispatcher& operator=(const ActivityStreamDispatcher&) = delete;
    ~ActivityStreamDispatcher() override;

    bool hasSubscribers() const;
    // A new subscriber, not paused; also for a proxy that has one already.
    UUID subscribe(ActivityFilter filter, std::shared_ptr<AppStreamProtocol> appProxy);
    // Its collected events are dropped, nothing more is sent to it.
    void unsubscribe(const UUID& id);
    void pause(const UUID& id);
    void resume(const UUID& id);

    // Batches enqueued before are processed first, in arrival order.
    void startConsumer();
    void enqueue(std::vector<ActivityEvent> events) override;
    // Unprocessed batches are dropped; waiting drains are released.
    void stopConsumer();
    // Calls `done` on the executor once every batch enqueued so far is
    // processed, after sending every collection.
    void drain(std::function<void()> done);

    // Batches dropped because too many were waiting.
    std::uint64_t droppedBatchCount() const;
    std::size_t pendingBatchCount() const;

private:
    struct Subscriber {
        UUID id;
        ActivityFilter filter;
        std::shared_ptr<AppStreamProtocol> appProxy;
        bool isPaused = false;
        std::vector<ActivityEvent> batch;
    };
    struct Send {
        std::shared_ptr<AppStreamProtocol> proxy;
        UUID subscriberID;
        std::vector<ActivityEvent> events;
    };

    ActivityStreamDispatcher(Executor& executor, SleepFunction sleep, std::chrono::nanoseconds batchInterval);

    void post(std::function<void(ActivityStreamDispatcher&)> work);
    void processNext();
    void process(std::vector<ActivityEvent> events);
    void flushAll();
    void appendPatterns(std::uint64_t generation, std::vector<AccessPattern> patterns);
    void sendCollections(std::vector<Send> sends) const;

    Executor& executor_;
    const SleepFunction sleep_;
    const std::chrono::nanoseconds batchInterval_;

    mutable std::mutex mutex_;
    std::unordered_map<UUID, Subscriber> subscribers_;          // guarded by mutex_
    std::optional<std::stop_source> timerTask_;                 // guarded by mutex_
    std::shared_ptr<PatternAggregator> patternAggregator_;      // guarded by mutex_
    // Tells the patterns of a dropped aggregator from the current one's.
    std::uint64_t aggregatorGeneration_ = 0;                    // guarded by mutex_
    std::vector<AccessPattern> pendingPatterns_;                // guarded by mutex_
    bool isChannelStarted_ = false;                             // guarded by mutex_
    std::deque<std::vector<ActivityEvent>> inbox_;              // guarded by mutex_
    std::size_t pendingBatchCount_ = 0;                         // guarded by mutex_
    std::uint64_t droppedBatchCount_ = 0;                       // guarded by mutex_
    bool dropping_ = false;                                     // guarded by mutex_
};

} // namespace pellmark
