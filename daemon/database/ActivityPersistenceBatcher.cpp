/*
 * Implements the batcher's queue: enqueue appends events and their acknowledgements under mutex_
 * and trims the oldest beyond the bound. flush and storeAccepted take the whole queue through
 * takePendingLocked, whose nonzero flushingCount_ marks a flush as working. write() then runs the
 * repository, classifier and deliverer with the mutex released. A failed write ends in requeue and
 * any other end in endFlush; both clear flushingCount_ and wake storeAccepted through flushEnded_.
 * Acknowledgement callbacks are gathered under the lock and run by notify only after it is
 * released.
 */
#include "daemon/database/ActivityPersistenceBatcher.hpp"

#include <algorithm>
#include <iterator>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/database/NewOccurrenceDeliveries.hpp"
#include "daemon/database/WeakPeriodicFlush.hpp"
#include "platform/log/Signposter.hpp"

namespace pellmark {

namespace {

// A function-local static is built once, on first use, and its initialization is thread-safe under
// C++ rules.
const log::Signposter& signposter() {
    static const log::Signposter instance("activity-persistence");
    return instance;
}

const log::Logger& logger() { return PellmarkConstants::logger("activity-persistence"); }

} // namespace

ActivityPersistenceBatcher::ActivityPersistenceBatcher(std::shared_ptr<ActivityRepositoryProtocol> repository,
                                                       std::shared_ptr<AlertClassifying> alertClassifier,
                                                       std::shared_ptr<AlertDelivering> alertDeliverer,
                                                       std::size_t maxPendingEvents)
    : repository_(std::move(repository)), alertClassifier_(std::move(alertClassifier)),
      alertDeliverer_(std::move(alertDeliverer)), maxPendingEvents_(std::max<std::size_t>(1, maxPendingEvents)) {}

void ActivityPersistenceBatcher::enqueue(std::vector<ActivityEvent> events) { enqueue(std::move(events), {}); }

void ActivityPersistenceBatcher::enqueue(std::vector<ActivityEvent> events, StoredCallback stored) {
    // An empty list is acknowledged at once and never registered with acknowledgements_, so its
    // callback cannot wait on a flush that would never include it.
    if (events.empty()) {
        if (stored) stored(true);
        return;
    }
    signposter().emitEvent("activity-persistence-enqueued", signposter().makeSignpostID(), "{} events",
                           events.size());
    bool startedDropping = false;
    WriteAcknowledgements::Completed completed;
    {
        std::lock_guard lock(mutex_);
        // The acknowledgement is registered with the event count in the same locked section that
        // appends the events, so acknowledgements_ follows pending_ event for event.
        completed = acknowledgements_.append(events.size(), std::move(stored));
        std::move(events.begin(), events.end(), std::back_inserter(pending_));
        startedDropping = enforceBoundLocked(completed);
    }
    // Logging and callbacks run after the lock is released, since std::mutex is not recursive and
    // a callback that enqueues or reads a counter would otherwise deadlock.
    if (startedDropping) logDroppingStarted();
    notify(std::move(completed));
}

void ActivityPersistenceBatcher::notify(WriteAcknowledgements::Completed completed) {
    for (auto& [callback, stored] : completed) {
        if (callback) callback(stored);
    }
}

bool ActivityPersistenceBatcher::enforceBoundLocked(WriteAcknowledgements::Completed& completed) {
    if (pending_.size() <= maxPendingEvents_) return false;
    const std::size_t excess = pending_.size() - maxPendingEvents_;
    // The oldest events are dropped from the front. For example, with a bound of 100 and 130
    // pending, excess is 30: the first 30 events go, and dropFront(30) hands back the callbacks
    // covering them for notify.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(excess));
    auto dropped = acknowledgements_.dropFront(excess);
    std::move(dropped.begin(), dropped.end(), std::back_inserter(completed));
    // This is true only for the first drop since the last successful write, because only write's
    // swap resets droppedSinceLastWrite_; an outage therefore logs one line.
    const bool started = droppedSinceLastWrite_ == 0;
    droppedEventCount_ += excess;
    droppedSinceLastWrite_ += excess;
    return started;
}

// One line when dropping starts; the total follows once writes work again,
// so a long outage does not flood the log.
void ActivityPersistenceBatcher::logDroppingStarted() const {
    logger().error("Activity queue full ({} events) while writes fail: dropping the oldest events",
                   maxPendingEvents_);
}

void ActivityPersistenceBatcher::requeue(std::vector<ActivityEvent> batch) {
    bool startedDropping = false;
    WriteAcknowledgements::Completed completed;
    {
        std::lock_guard lock(mutex_);
        // The failed batch goes before everything enqueued during the write, so oldest-first order
        // holds, and returnToFront puts its acknowledgements back to match.
        pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
        acknowledgements_.returnToFront();
        // The bound is applied after the reinsert, so during an outage the requeued batch's oldest
        // events are the first dropped.
        startedDropping = enforceBoundLocked(completed);
        // flushingCount_ is cleared in the same locked section that restores the batch, so a woken
        // storeAccepted or a new flush always finds the batch pending again.
        flushingCount_ = 0;
    }
    flushEnded_.notify_all();
    if (startedDropping) logDroppingStarted();
    notify(std::move(completed));
}

std::vector<ActivityEvent> ActivityPersistenceBatcher::withoutRejected(
    std::vector<ActivityEvent> batch, const std::vector<RejectedActivityEvent>& rejected) {
    // Positions are marked by index; an index past the batch is ignored, and a repeated index
    // marks its slot only once.
    std::vector<bool> refused(batch.size(), false);
    for (const auto& rejection : rejected) {
        if (rejection.index < batch.size()) refused[rejection.index] = true;
    }
    logger().error("{} activity events refused by the database and dropped; first: {} ({})", rejected.size(),
                   batch[rejected.front().index].id.uuidString(), rejected.front().reason);
    std::vector<ActivityEvent> written;
    written.reserve(batch.size() - rejected.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Kept events stay in batch order. For example, a batch of 5 with indexes 1 and 3 refused
        // yields events 0, 2 and 4.
        if (!refused[i]) written.push_back(std::move(batch[i]));
    }
    // The lock is taken only to update the counter, after the copy.
    std::lock_guard lock(mutex_);
    rejectedEventCount_ += rejected.size();
    return written;
}

void ActivityPersistenceBatcher::flush() {
    std::vector<ActivityEvent> batch;
    {
        std::lock_guard lock(mutex_);
        // While a flush is working it owns the queue, so this call returns instead of waiting, and
        // the next periodic tick takes whatever arrived meanwhile.
        if (flushingCount_ != 0) return;
        batch = takePendingLocked();
    }
    if (!batch.empty()) write(std::move(batch));
}

void ActivityPersistenceBatcher::storeAccepted() {
    std::vector<ActivityEvent> batch;
    {
        std::unique_lock lock(mutex_);
        // Unlike flush, this waits. Events accepted before the call are then either already
        // written by that flush or back in pending_ after its failure, and are taken here.
        flushEnded_.wait(lock, [this] { return flushingCount_ == 0; });
        batch = takePendingLocked();
    }
    if (!batch.empty()) write(std::move(batch));
}

std::vector<ActivityEvent> ActivityPersistenceBatcher::takePendingLocked() {
    std::vector<ActivityEvent> batch;
    // Nothing pending leaves flushingCount_ at 0, and callers skip write on an empty batch, so no
    // endFlush is owed.
    if (pending_.empty()) return batch;
    batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    // takeAll marks the acknowledgements as in flight alongside the batch, for write to resolve or
    // requeue to return.
    acknowledgements_.takeAll();
    flushingCount_ = batch.size();
    return batch;
}

void ActivityPersistenceBatcher::endFlush() {
    {
        std::lock_guard lock(mutex_);
        flushingCount_ = 0;
    }
    flushEnded_.notify_all();
}

void ActivityPersistenceBatcher::write(std::vector<ActivityEvent> batch) {
    const std::size_t n = batch.size();
    const log::SignpostID id = signposter().makeSignpostID();
    const log::SignpostInterval interval = signposter().beginInterval("activity-persistence-flush", id, "{} events", n);
    signposter().emitEvent("activity-persistence-flush-started", id, "{} events", n);

    std::vector<RejectedActivityEvent> rejected;
    try {
        rejected = repository_->insertBatchIsolatingRejected(batch);
    } catch (...) {
        signposter().emitEvent("activity-persistence-flush-failed", id, "{} events", n);
        // requeue also clears flushingCount_, so the rethrow leaves no flush marked as working.
        requeue(std::move(batch));
        signposter().endInterval(interval);
        throw;
    }
    std::uint64_t droppedDuringOutage = 0;
    WriteAcknowledgements::Completed completed;
    {
        std::lock_guard lock(mutex_);
        // The swap reads and resets the outage count in one step, so the next drop counts as the
        // start of a new run.
        std::swap(droppedDuringOutage, droppedSinceLastWrite_);
        std::vector<std::size_t> refusedPositions;
        for (const auto& rejection : rejected) refusedPositions.push_back(rejection.index);
        // resolveInFlight settles the acknowledgements taken with this batch, given the positions
        // the database refused.
        completed = acknowledgements_.resolveInFlight(refusedPositions);
    }
    // Callbacks fire as soon as the write commits, so an acknowledgement never waits on the
    // classifier or deliverer.
    notify(std::move(completed));
    if (droppedDuringOutage != 0) {
        logger().notice("Activity writes work again; {} events were dropped while they failed", droppedDuringOutage);
    }
    // Refused events are removed before classification, so the classifier and deliverer see only
    // rows that exist.
    if (!rejected.empty()) batch = withoutRejected(std::move(batch), rejected);

    std::vector<AlertClassificationResult> results;
    if (alertClassifier_) {
        try {
            results = alertClassifier_->classify(batch);
        } catch (...) {
            signposter().emitEvent("activity-alert-classification-failed", id, "{} events", n);
            // The write has already committed, so the batch is not requeued; only the flush mark
            // is cleared before the error is rethrown.
            endFlush();
            signposter().endInterval(interval);
            throw;
        }
    }
    deliverAlerts(results, batch);

    signposter().emitEvent("activity-persistence-flush-succeeded", id, "{} events", n);
    endFlush();
    signposter().endInterval(interval);
}

void ActivityPersistenceBatcher::deliverAlerts(const std::vector<AlertClassificationResult>& results,
                                               const std::vector<ActivityEvent>& events) {
    deliverNewOccurrences(alertDeliverer_.get(), results, events, logger());
}

std::stop_source ActivityPersistenceBatcher::startPeriodicFlush(Executor& executor, SleepFunction sleep,
                                                                double intervalSeconds) {
    // weak_from_this is empty unless a shared_ptr owns the batcher, in which case the loop never
    // finds a batcher to flush.
    return startWeakPeriodicFlush(weak_from_this(), &ActivityPersistenceBatcher::flush, executor, std::move(sleep),
                                  intervalSeconds);
}

std::size_t ActivityPersistenceBatcher::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::size_t ActivityPersistenceBatcher::flushingCount() const {
    std::lock_guard lock(mutex_);
    return flushingCount_;
}

std::uint64_t ActivityPersistenceBatcher::droppedEventCount() const {
    std::lock_guard lock(mutex_);
    return droppedEventCount_;
}

std::uint64_t ActivityPersistenceBatcher::rejectedEventCount() const {
    std::lock_guard lock(mutex_);
    return rejectedEventCount_;
}

} // namespace pellmark
