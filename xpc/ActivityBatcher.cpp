/*
 * enqueue() drops events into a locked inbox ring. Work posted to the executor (flush-loop ticks,
 * record, flush, stop) swaps that ring out, moves its events into the buffer ring, and sends the
 * buffer as one vector when it reaches the batch size or a tick comes. loopMutex_ guards only the
 * loop's stop source.
 */
#include "xpc/ActivityBatcher.hpp"

#include <algorithm>

#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/Signposter.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"

namespace pellmark {
namespace {

const log::Logger& batcherLog() { return log::logger("activity-batcher"); }

const log::Signposter& batcherSignposter() {
    static const log::Signposter signposter("activity-batcher");
    return signposter;
}

} // namespace

std::shared_ptr<ActivityBatcher> ActivityBatcher::create(Executor& executor, SendBatch sendBatch,
                                                         std::size_t maxBatchSize, Duration flushInterval,
                                                         std::size_t maxBufferSize,
                                                         std::shared_ptr<Sleeper> sleeper, RateLimitedCounter::Clock clock) {
    // Built with new rather than make_shared, because the constructor is private.
    return std::shared_ptr<ActivityBatcher>(new ActivityBatcher(executor, std::move(sendBatch), maxBatchSize,
                                                                flushInterval, maxBufferSize, std::move(sleeper),
                                                                std::move(clock)));
}

std::shared_ptr<ActivityBatcher> ActivityBatcher::forConnection(Executor& executor,
                                                                std::shared_ptr<ExtensionDaemonConnection> connection,
                                                                std::size_t maxBatchSize, Duration flushInterval) {
    // The lambda holds a shared reference to the connection, so the connection lives as long as
    // the batcher's send function.
    SendBatch send = [connection = std::move(connection)](std::vector<ActivityEvent> batch) {
        connection->recordActivityBatch(batch);
    };
    return create(executor, std::move(send), maxBatchSize, flushInterval, defaultMaxBufferSize,
                  std::make_shared<ContinuousSleeper>(executor));
}

// maxBufferSize_ is clamped before the three rings are sized from it, which relies on it being
// declared before them; a bound of 0 gives rings of 1.
ActivityBatcher::ActivityBatcher(Executor& executor, SendBatch sendBatch, std::size_t maxBatchSize,
                                 Duration flushInterval, std::size_t maxBufferSize, std::shared_ptr<Sleeper> sleeper,
                                 RateLimitedCounter::Clock clock)
    : executor_(executor), sendBatch_(std::move(sendBatch)), maxBatchSize_(maxBatchSize),
      flushInterval_(flushInterval), maxBufferSize_(std::max<std::size_t>(maxBufferSize, 1)),
      sleeper_(std::move(sleeper)), drops_(std::move(clock)), inbox_(maxBufferSize_), drained_(maxBufferSize_),
      buffer_(maxBufferSize_) {}

ActivityBatcher::~ActivityBatcher() {
    std::lock_guard lock(loopMutex_);
    if (flushLoop_) flushLoop_->request_stop();
}

void ActivityBatcher::enqueue(ActivityEvent event) {
    std::optional<ActivityEvent> dropped;
    {
        std::lock_guard lock(inboxMutex_);
        // push returns the event it pushed out when the ring was full, and nothing otherwise.
        dropped = inbox_.push(std::move(event));
    }
    // The dropped event is freed here, outside the lock.
    if (dropped) countDrop();
}

void ActivityBatcher::countDrop() {
    // add() returns a total only when a log line is due, which keeps the message to the rate the
    // counter allows.
    if (const auto total = drops_.add()) {
        batcherLog().error("Activity events dropped, oldest first, while the daemon link was behind: {} so far",
                           *total);
    }
}

// MARK: - Loop

void ActivityBatcher::start() {
    std::lock_guard lock(loopMutex_);
    // A second start() while the loop runs does nothing, so the loop is never doubled.
    if (flushLoop_) return;
    FlushFunction tick = [weak = weak_from_this()](std::stop_token, AsyncCompletion done) {
        // The loop holds the batcher weakly: a batcher let go is not kept
        // alive by its own timer.
        if (auto self = weak.lock()) self->drainAndSend();
        done(nullptr);
    };
    flushLoop_ = periodicFlushLoop(executor_, flushInterval_, sleeper_, std::move(tick));
}

void ActivityBatcher::stop(std::function<void()> done) {
    {
        std::lock_guard lock(loopMutex_);
        if (flushLoop_) {
            // The stop source is reset after the request, so isRunning() turns false at once and a
            // later start() can make a new loop.
            flushLoop_->request_stop();
            flushLoop_.reset();
        }
    }
    // The final send is posted rather than done here, so it runs on the executor, where the buffer
    // lives; the shared_from_this capture keeps the batcher alive until it has run.
    executor_.post([self = shared_from_this(), done = std::move(done)] {
        self->drainAndSend();
        if (done) done();
    });
}

bool ActivityBatcher::isRunning() const {
    std::lock_guard lock(loopMutex_);
    return flushLoop_.has_value();
}

void ActivityBatcher::flush(std::function<void()> done) {
    executor_.post([self = shared_from_this(), done = std::move(done)] {
        self->drainAndSend();
        if (done) done();
    });
}

void ActivityBatcher::record(ActivityEvent event) {
    // Draining the inbox first puts every event enqueued before this call ahead of the recorded
    // one in the buffer.
    executor_.post([self = shared_from_this(), event = std::move(event)]() mutable {
        self->drainInbox();
        self->appendToBuffer(std::move(event));
    });
}

// MARK: - Buffer (executor only)

void ActivityBatcher::drainAndSend() {
    drainInbox();
    // With an empty buffer nothing is sent, so idle ticks never hand sendBatch_ an empty batch.
    if (!buffer_.empty()) sendBuffer();
}

void ActivityBatcher::drainInbox() {
    {
        std::lock_guard lock(inboxMutex_);
        // Swapping the rings under the lock takes the whole inbox in constant time and leaves it
        // empty for enqueue(); the events are moved afterwards with no lock held.
        inbox_.swap(drained_);
    }
    // Appending may send several batches when the inbox was long.
    drained_.drain([this](ActivityEvent&& event) { appendToBuffer(std::move(event)); });
}

void ActivityBatcher::appendToBuffer(ActivityEvent event) {
    // Only a batch size above the bound lets the buffer fill up.
    if (buffer_.push(std::move(event))) countDrop();
    bufferedCount_.store(buffer_.size());
    // Example: with a batch size of 100 and a bound of 1000, a batch is sent at the 100th event,
    // so the buffer never reaches the bound.
    if (buffer_.size() >= maxBatchSize_) sendBuffer();
}

void ActivityBatcher::sendBuffer() {
    std::vector<ActivityEvent> batch;
    batch.reserve(buffer_.size());
    buffer_.drain([&batch](ActivityEvent&& event) { batch.push_back(std::move(event)); });
    bufferedCount_.store(0);
    // The count is taken before the vector is moved into sendBatch_, because a moved-from vector's
    // size can no longer be relied on.
    const std::size_t count = batch.size();

    const auto& signposter = batcherSignposter();
    const auto interval = signposter.beginInterval("activity-batcher-flush", signposter.makeSignpostID());
    signposter.emitEvent("batch-flush-started", interval.id, "{} events", count);
    batcherLog().debug("Flushing batch of {} events", count);
    sendBatch_(std::move(batch));
    signposter.emitEvent("batch-flush-sent", interval.id, "{} events", count);
    signposter.endInterval(interval);
}

} // namespace pellmark
