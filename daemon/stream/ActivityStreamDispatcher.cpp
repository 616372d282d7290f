/*
 * Fans batches of activity events out to subscribers, each with its own filter and pause state.
 * enqueue fills a bounded inbox; once the consumer is started, each batch posts one processNext,
 * which normalises paths, feeds the pattern aggregator, matches filters outside the lock, and adds
 * matches to each subscriber's batch, sending full ones at once. A periodic tick and drain send
 * what is left, together with patterns the aggregator reported. The tick and the aggregator exist
 * only while there is a subscriber. mutex_ guards the shared state, and sends run outside it.
 */
#include "daemon/stream/ActivityStreamDispatcher.hpp"

#include <algorithm>
#include <iterator>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/stream/ResolvedActivityFilter.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "platform/log/Signposter.hpp"

namespace pellmark {

namespace {

const log::Logger& logger() { return PellmarkConstants::logger("activity-dispatcher"); }

// Trace lines for each batch's matching and each collection's send, so a
// slow stream shows where its time goes.
const log::Signposter& signposter() {
    static const log::Signposter instance("activity-stream");
    return instance;
}

// On an encoding failure it logs and returns none, and the caller skips that send.
template <class T>
std::optional<Bytes> jsonArray(const std::vector<T>& values, std::string_view what) {
    try {
        const std::string text = json::encode(values);
        return Bytes(text.begin(), text.end());
    } catch (const std::exception& error) {
        logger().error("Failed to encode {} batch: {}", what, error.what());
        return std::nullopt;
    }
}

} // namespace

// A shared_ptr owner is needed, because post, subscribe and the aggregator callback all use
// weak_from_this.
std::shared_ptr<ActivityStreamDispatcher> ActivityStreamDispatcher::create(Executor& executor, SleepFunction sleep,
                                                                           std::chrono::nanoseconds batchInterval) {
    return std::shared_ptr<ActivityStreamDispatcher>(
        new ActivityStreamDispatcher(executor, std::move(sleep), batchInterval));
}

ActivityStreamDispatcher::ActivityStreamDispatcher(Executor& executor, SleepFunction sleep,
                                                   std::chrono::nanoseconds batchInterval)
    : executor_(executor), sleep_(std::move(sleep)), batchInterval_(batchInterval) {}

// The callbacks of the tick and the aggregator hold only weak references, so stopping them here
// ends their work with the dispatcher.
ActivityStreamDispatcher::~ActivityStreamDispatcher() {
    if (timerTask_) timerTask_->request_stop();
    if (patternAggregator_) patternAggregator_->stop();
}

// A task that runs after the dispatcher is destroyed does nothing.
void ActivityStreamDispatcher::post(std::function<void(ActivityStreamDispatcher&)> work) {
    executor_.post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

bool ActivityStreamDispatcher::hasSubscribers() const {
    std::lock_guard lock(mutex_);
    return !subscribers_.empty();
}

UUID ActivityStreamDispatcher::subscribe(ActivityFilter filter, std::shared_ptr<AppStreamProtocol> appProxy) {
    const UUID id = UUID::random();
    std::shared_ptr<PatternAggregator> startedAggregator;
    {
        std::lock_guard lock(mutex_);
        subscribers_.emplace(id, Subscriber{id, std::move(filter), std::move(appProxy), false, {}});
        // The first subscriber starts the tick and a new aggregator. The generation is raised so
        // that appendPatterns discards reports from an earlier, stopped aggregator.
        if (subscribers_.size() == 1) {
            FlushFunction tick = [weak = weak_from_this()](std::stop_token, AsyncCompletion done) {
                if (const auto self = weak.lock()) self->flushAll();
                // Completes each tick even when the dispatcher is gone; the loop runs until its
                // stop source is stopped.
                done(nullptr);
            };
            timerTask_ = periodicFlushLoop(executor_, batchInterval_, sleep_, std::move(tick));
            const std::uint64_t generation = ++aggregatorGeneration_;
            patternAggregator_ = std::make_shared<PatternAggregator>(
                patternAggregationWindow,
                [weak = weak_from_this(), generation](std::vector<AccessPattern> patterns) {
                    if (const auto self = weak.lock()) self->appendPatterns(generation, std::move(patterns));
                });
            startedAggregator = patternAggregator_;
        }
    }
    // Started outside mutex_, through the copy taken under it.
    if (startedAggregator) startedAggregator->startFlushLoop(executor_, sleep_);
    logger().info("Subscriber {} subscribed to activity stream", id.uuidString());
    return id;
}

void ActivityStreamDispatcher::unsubscribe(const UUID& id) {
    std::optional<std::stop_source> timer;
    std::shared_ptr<PatternAggregator> aggregator;
    {
        std::lock_guard lock(mutex_);
        // An unknown id changes nothing.
        if (subscribers_.erase(id) == 0) {
            logger().debug("Unsubscribe: unknown subscriber {}", id.uuidString());
            return;
        }
        // The last subscriber leaving takes the tick and the aggregator out under the lock, to be
        // stopped after it. Queued patterns are dropped, as nobody remains to receive them.
        if (subscribers_.empty()) {
            timer.swap(timerTask_);
            aggregator = std::move(patternAggregator_);
            pendingPatterns_.clear();
        }
    }
    if (timer) timer->request_stop();
    if (aggregator) aggregator->stop(); // its pending groups are never reported
    logger().info("Subscriber {} unsubscribed from activity stream", id.uuidString());
}

void ActivityStreamDispatcher::pause(const UUID& id) {
    std::shared_ptr<AppStreamProtocol> proxy;
    {
        std::lock_guard lock(mutex_);
        const auto found = subscribers_.find(id);
        if (found == subscribers_.end()) {
            logger().debug("Pause: unknown subscriber {}", id.uuidString());
            return;
        }
        // Pausing twice does nothing; the batch gathered so far is discarded, not sent.
        if (found->second.isPaused) return;
        found->second.isPaused = true;
        found->second.batch.clear();
        proxy = found->second.appProxy;
    }
    // Through the executor, so the notice keeps its place among the sends.
    post([proxy](ActivityStreamDispatcher&) { proxy->streamPausedWithReason(std::string(pauseReason)); });
    logger().debug("Subscriber {} paused", id.uuidString());
}

void ActivityStreamDispatcher::resume(const UUID& id) {
    std::shared_ptr<AppStreamProtocol> proxy;
    {
        std::lock_guard lock(mutex_);
        const auto found = subscribers_.find(id);
        if (found == subscribers_.end()) {
            logger().debug("Resume: unknown subscriber {}", id.uuidString());
            return;
        }
        // Resuming a subscriber that is not paused sends no notice.
        if (!found->second.isPaused) return;
        found->second.isPaused = false;
        proxy = found->second.appProxy;
    }
    post([proxy](ActivityStreamDispatcher&) { proxy->streamResumed(); });
    logger().debug("Subscriber {} resumed", id.uuidString());
}

void ActivityStreamDispatcher::startConsumer() {
    std::size_t buffered = 0;
    {
        std::lock_guard lock(mutex_);
        // Only the first call after construction or stopConsumer posts work: one processNext for
        // each buffered batch, since enqueue posted none while the consumer was stopped.
        if (isChannelStarted_) return;
        isChannelStarted_ = true;
        buffered = inbox_.size();
    }
    for (std::size_t i = 0; i < buffered; ++i) post([](ActivityStreamDispatcher& self) { self.processNext(); });
    logger().debug("Event channel consumer started");
}

void ActivityStreamDispatcher::enqueue(std::vector<ActivityEvent> events) {
    bool started = false;
    bool startedDropping = false;
    {
        std::lock_guard lock(mutex_);
        // The new batch is dropped and counted, and dropping_ makes only the first drop of a
        // streak log. Example: three enqueues on a full inbox drop three batches with one error
        // line; the next accepted batch clears dropping_.
        if (inbox_.size() >= maxQueuedBatches) {
            ++droppedBatchCount_;
            startedDropping = !dropping_;
            dropping_ = true;
        } else {
            dropping_ = false;
            inbox_.push_back(std::move(events));
            ++pendingBatchCount_;
            // A processNext is posted only while the consumer runs; otherwise startConsumer posts
            // one later.
            started = isChannelStarted_;
        }
    }
    if (startedDropping) {
        logger().error("Activity stream queue full ({} batches): dropping new batches until it drains",
                       maxQueuedBatches);
    }
    if (started) post([](ActivityStreamDispatcher& self) { self.processNext(); });
}

void ActivityStreamDispatcher::stopConsumer() {
    {
        std::lock_guard lock(mutex_);
        // Buffered batches are discarded; processNext tasks already posted find the channel
        // stopped or the inbox empty and return.
        isChannelStarted_ = false;
        pendingBatchCount_ = 0;
        inbox_.clear();
    }
    logger().debug("Event channel consumer shutdown");
}

void ActivityStreamDispatcher::drain(std::function<void()> done) {
    // Queued on the executor like the processing work, then flushes everything before calling
    // done; done is not called if the dispatcher is gone by then.
    post([done = std::move(done)](ActivityStreamDispatcher& self) {
        self.flushAll();
        if (done) done();
    });
}

std::uint64_t ActivityStreamDispatcher::droppedBatchCount() const {
    std::lock_guard lock(mutex_);
    return droppedBatchCount_;
}

std::size_t ActivityStreamDispatcher::pendingBatchCount() const {
    std::lock_guard lock(mutex_);
    return pendingBatchCount_;
}

void ActivityStreamDispatcher::processNext() {
    std::vector<ActivityEvent> batch;
    {
        std::lock_guard lock(mutex_);
        // Each task takes one batch from the front, so a task that finds none does nothing.
        if (!isChannelStarted_ || inbox_.empty()) return;
        batch = std::move(inbox_.front());
        inbox_.pop_front();
    }
    process(std::move(batch));
}

void ActivityStreamDispatcher::process(std::vector<ActivityEvent> events) {
    const log::SignpostInterval interval =
        signposter().beginInterval("activity-stream-process", signposter().makeSignpostID(), "{} events", events.size());
    std::shared_ptr<PatternAggregator> aggregator;
    {
        std::lock_guard lock(mutex_);
        // With no subscribers the batch counts as handled but is neither aggregated nor matched.
        if (subscribers_.empty()) {
            if (pendingBatchCount_ > 0) --pendingBatchCount_;
            signposter().endInterval(interval, "no subscriber");
            return; // nobody listens: not even the aggregator sees it
        }
        aggregator = patternAggregator_;
    }
    // Paths are normalised once, before both the aggregator and the filters see the events.
    for (ActivityEvent& event : events) event = event.withNormalizedPaths();
    if (aggregator) aggregator->recordBatch(events);

    // Filters resolved once per batch, matched outside the lock.
    std::vector<std::pair<UUID, ResolvedActivityFilter>> filters;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, subscriber] : subscribers_) {
            // Paused subscribers are skipped; filters are resolved here so the matching below runs
            // without the lock.
            if (!subscriber.isPaused) filters.emplace_back(id, ResolvedActivityFilter::resolve(subscriber.filter));
        }
    }
    // The pointers refer into events, which outlives the copies made below.
    std::vector<std::vector<const ActivityEvent*>> matches(filters.size());
    for (const ActivityEvent& event : events) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (filters[i].second.admits(event)) matches[i].push_back(&event);
        }
    }

    std::vector<Send> fullCollections;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < filters.size(); ++i) {
            const auto found = subscribers_.find(filters[i].first);
            // Gone or paused meanwhile: the matches are not its to receive.
            if (found == subscribers_.end() || found->second.isPaused) continue;
            Subscriber& subscriber = found->second;
            for (const ActivityEvent* event : matches[i]) {
                subscriber.batch.push_back(*event);
                // A batch that reaches maxBatchSize in the middle is sent now; the rest waits for
                // the next tick or drain.
                if (subscriber.batch.size() >= maxBatchSize) {
                    fullCollections.push_back({subscriber.appProxy, subscriber.id, std::move(subscriber.batch)});
                    subscriber.batch.clear();
                }
            }
        }
        // Decremented once the matches are stored, guarded against going below zero after
        // stopConsumer reset the count.
        if (pendingBatchCount_ > 0) --pendingBatchCount_;
    }
    signposter().endInterval(interval, "{} subscribers matched", filters.size());
    // Sent outside the lock, since each send encodes JSON and calls the subscriber's proxy.
    sendCollections(std::move(fullCollections));
}

void ActivityStreamDispatcher::flushAll() {
    std::vector<Send> collections;
    std::vector<AccessPattern> patterns;
    std::vector<std::shared_ptr<AppStreamProtocol>> patternRecipients;
    {
        std::lock_guard lock(mutex_);
        // A paused subscriber's batch is empty here: pause clears it and process adds nothing
        // while paused.
        for (auto& [id, subscriber] : subscribers_) {
            if (subscriber.batch.empty()) continue;
            collections.push_back({subscriber.appProxy, id, std::move(subscriber.batch)});
            subscriber.batch.clear();
        }
        // Patterns are taken even when every subscriber is paused, and are then sent to nobody.
        patterns.swap(pendingPatterns_);
        if (!patterns.empty()) {
            for (const auto& [id, subscriber] : subscribers_) {
                if (!subscriber.isPaused) patternRecipients.push_back(subscriber.appProxy);
            }
        }
    }
    sendCollections(std::move(collections));
    if (patterns.empty()) return;
    // Encoded once, and the same bytes go to every unpaused subscriber.
    const auto data = jsonArray(patterns, "pattern");
    if (!data) return;
    for (const auto& proxy : patternRecipients) proxy->didReceivePatternBatch(*data);
    logger().debug("Dispatched {} patterns to subscribers", patterns.size());
}

void ActivityStreamDispatcher::appendPatterns(std::uint64_t generation, std::vector<AccessPattern> patterns) {
    std::lock_guard lock(mutex_);
    // A generation mismatch or a missing aggregator means the report came from an aggregator
    // already replaced or stopped.
    if (generation != aggregatorGeneration_ || !patternAggregator_) return; // from a dropped aggregator
    std::move(patterns.begin(), patterns.end(), std::back_inserter(pendingPatterns_));
}

// Collections go out in order; one that fails to encode is skipped without affecting the others.
void ActivityStreamDispatcher::sendCollections(std::vector<Send> sends) const {
    for (Send& send : sends) {
        const log::SignpostInterval interval = signposter().beginInterval(
            "activity-stream-dispatch", signposter().makeSignpostID(), "{} events", send.events.size());
        const auto data = jsonArray(send.events, "activity");
        if (!data) {
            signposter().endInterval(interval, "not encoded");
            continue;
        }
        send.proxy->didReceiveActivityBatch(*data);
        signposter().endInterval(interval, "{} bytes", data->size());
        logger().debug("Dispatched {} events to {}", send.events.size(), send.subscriberID.uuidString());
    }
}

} // namespace pellmark
