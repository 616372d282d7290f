// Carries the extension's activity events to the daemon in batches.
//
// State it owns: the inbox (under inboxMutex_), which any thread appends to
// without waiting for anything else, and the buffer, touched only by work
// on the batcher's executor, which is also where every batch is handed to
// the send function, one at a time. The inbox lock is never held while the
// buffer is touched, while logging or while sending. Once handed over, a
// batch belongs to the send function; nothing here keeps or resends it.
//
// Batches leave when the buffer reaches maxBatchSize and on every tick of
// the flush loop (every flushInterval), so an event waits at most about one
// interval. Neither the inbox nor the buffer ever holds more than
// maxBufferSize events: when the executor falls behind (a stalled daemon
// link), the oldest event gives way to the newest, in constant time. Drops
// are counted and said in at most one line a minute, which carries the
// count and no path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"
#include "core/model/ActivityEvent.hpp"
#include "xpc/ActivityEventRing.hpp"
#include "xpc/RateLimitedCounter.hpp"

namespace pellmark {

class ExtensionDaemonConnection;

class ActivityBatcher : public std::enable_shared_from_this<ActivityBatcher> {
public:
    using SendBatch = std::function<void(std::vector<ActivityEvent>)>;
    using Duration = std::chrono::nanoseconds;

    static constexpr std::size_t defaultMaxBatchSize = 100;
    static constexpr Duration defaultFlushInterval = std::chrono::milliseconds(100);
    static constexpr std::size_t defaultMaxBufferSize = 1000;

    // The executor (and the sleeper) must outlive the batcher. A
    // maxBufferSize below 1 counts as 1. `clock` (empty: the continuous
    // clock) spaces the lines about dropped events.
    static std::shared_ptr<ActivityBatcher> create(Executor& executor, SendBatch sendBatch,
                                                   std::size_t maxBatchSize, Duration flushInterval,
                                                   std::size_t maxBufferSize, std::shared_ptr<Sleeper> sleeper,
                                                   RateLimitedCounter::Clock clock = {});
    // Batches go to the connection's recordActivityBatch; the buffer bound is
    // the default and the loop sleeps on the continuous clock.
    static std::shared_ptr<ActivityBatcher> forConnection(Executor& executor,
                                                          std::shared_ptr<ExtensionDaemonConnection> connection,
                                                          std::size_t maxBatchSize = defaultMaxBatchSize,
                                                          Duration flushInterval = defaultFlushInterval);

    ActivityBatcher(const ActivityBatcher&) = delete;
    ActivityBatcher& operator=(const ActivityBatcher&) = delete;
    // Ends the flush loop; events not yet sent are lost, so owners stop()
    // first.
    ~ActivityBatcher();

    // Any thread, never waits for the batcher: one lock, one append (which
    // may push the oldest waiting event out).
    void enqueue(ActivityEvent event);

    // Starts the flush loop unless it runs.
    void start();
    // Ends the flush loop, then sends what is left; `done` runs on the
    // executor after that send.
    void stop(std::function<void()> done = {});
    // Sends the inbox and the buffer now; `done` as for stop().
    void flush(std::function<void()> done = {});
    // Adds one event behind every event enqueued before it.
    void record(ActivityEvent event);

    // Events in the buffer (those still in the inbox are not counted).
    std::size_t bufferedCount() const noexcept { return bufferedCount_.load(); }
    // Events given up for want of room since the batcher was made.
    std::uint64_t droppedCount() const noexcept { return drops_.count(); }
    bool isRunning() const;

private:
    ActivityBatcher(Executor& executor, SendBatch sendBatch, std::size_t maxBatchSize, Duration flushInterval,
                    std::size_t maxBufferSize, std::shared_ptr<Sleeper> sleeper, RateLimitedCounter::Clock clock);

    // Executor only.
    void drainInbox();
    void appendToBuffer(ActivityEvent event);
    void sendBuffer();
    void drainAndSend();
    // Any thread, without a lock held.
    void countDrop();

    Executor& executor_;
    const SendBatch sendBatch_;
    const std::size_t maxBatchSize_;
    const Duration flushInterval_;
    const std::size_t maxBufferSize_;
    const std::shared_ptr<Sleeper> sleeper_;

    RateLimitedCounter drops_;

    std::mutex inboxMutex_;
    ActivityEventRing inbox_;   // guarded by inboxMutex_
    ActivityEventRing drained_; // executor only: the inbox's contents while they are moved

    ActivityEventRing buffer_; // executor only
    std::atomic<std::size_t> bufferedCount_{0}; // mirrors buffer_.size() for readers elsewhere

    mutable std::mutex loopMutex_;
    std::optional<std::stop_source> flushLoop_; // guarded by loopMutex_
};

} // namespace pellmark
