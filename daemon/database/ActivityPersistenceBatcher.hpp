// Keeps the activity that the extension reports in memory and writes all of
// it in one transaction per flush (every 250 ms in the daemon), then asks
// the alert classifier which stored events opened new alert occurrences and
// hands those on to the alert deliverer.
//
// State: `pending_` (accepted, not yet taken by a flush, oldest first) and
// `flushingCount_` (the size of the batch a flush is working on; 0 when no
// flush runs), both under `mutex_`, which is never held while the database,
// the classifier or the deliverer works. At most one flush works at a time;
// enqueue never waits for it.
//
// A reader that must see everything accepted so far calls storeAccepted()
// first: it writes on the caller's thread, waiting only for a flush that is
// already working (on another thread, which needs nothing from the caller),
// so it cannot deadlock with the periodic flush whatever queue runs it.
//
// A caller may wait for its events: enqueue(events, stored) calls `stored`
// once, after the last of them was written (true), or after one of them
// was lost (false), from the thread that wrote or dropped it. That is what
// lets the daemon answer the extension's batch only once the batch would
// survive the daemon being killed.
//
// Failures: a batch whose write fails goes back to the front of `pending_`
// and is written again, with everything enqueued since, by the next flush.
// Memory stays bounded while the database keeps failing: beyond
// `maxPendingEvents` the oldest events are dropped, counted and logged. An
// event the database refuses on its own account (a constraint, a trigger) is
// left out of the write, counted and logged, so it cannot hold back the
// events after it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertDelivering.hpp"
#include "daemon/database/ActivityRepositoryProtocol.hpp"
#include "daemon/database/AlertClassifying.hpp"
#include "daemon/database/WriteAcknowledgements.hpp"

namespace pellmark {

class ActivityPersistenceBatcher : public std::enable_shared_from_this<ActivityPersistenceBatcher> {
public:
    // Half a minute of heavy activity; a few tens of megabytes at most.
    static constexpr std::size_t defaultMaxPendingEvents = 100000;

    // Without a classifier no alerts are made; without a deliverer the
    // announcements of new occurrences are discarded.
    ActivityPersistenceBatcher(std::shared_ptr<ActivityRepositoryProtocol> repository,
                               std::shared_ptr<AlertClassifying> alertClassifier,
                               std::shared_ptr<AlertDelivering> alertDeliverer,
                               std::size_t maxPendingEvents = defaultMaxPendingEvents);

    using StoredCallback = WriteAcknowledgements::Callback;

    // Appends the events, in order, behind everything pending.
    void enqueue(std::vector<ActivityEvent> events);
    // The same; `stored` hears whether all of them were written. An empty
    // list counts as written at once.
    void enqueue(std::vector<ActivityEvent> events, StoredCallback stored);

    // Writes everything pending in one transaction, classifies what was
    // written and delivers the new occurrences. Returns at once when nothing
    // is pending or another flush is working. Throws the write's error (the
    // batch is pending again) or the classifier's (the batch stays written).
    void flush();

    // Writes, on the calling thread, every event accepted before the call:
    // waits for a flush already working, then flushes what is pending (a
    // flush run only by the periodic loop would skip it). Throws like
    // flush(); the events of a failed write stay pending.
    void storeAccepted();

    // Announces each new occurrence among `results` whose event is in the
    // written batch, in result order, with one call of the deliverer.
    void deliverAlerts(const std::vector<AlertClassificationResult>& results, const std::vector<ActivityEvent>& events);

    // Flushes every interval on the executor until the returned source is
    // stopped; a failed flush is tried again at the next tick. The loop
    // holds the batcher weakly and does nothing once it is gone. A flush
    // blocks the executor's thread while it writes.
    std::stop_source startPeriodicFlush(Executor& executor, SleepFunction sleep, double intervalSeconds = 0.25);

    std::size_t pendingCount() const;
    std::size_t flushingCount() const;
    // Events given up because the queue was full while writes failed.
    std::uint64_t droppedEventCount() const;
    // Events the database refused on their own account.
    std::uint64_t rejectedEventCount() const;

private:
    // Trims `pending_` to the bound, dropping the oldest events; true when
    // this starts a run of drops. Called under mutex_; the callbacks of
    // dropped events join `completed`.
    bool enforceBoundLocked(WriteAcknowledgements::Completed& completed);
    static void notify(WriteAcknowledgements::Completed completed);
    void logDroppingStarted() const;
    // Takes everything pending as the batch of a flush; empty, and no flush
    // begun, when nothing is pending. Called under mutex_.
    std::vector<ActivityEvent> takePendingLocked();
    // Writes, classifies and delivers a batch taken by takePendingLocked.
    void write(std::vector<ActivityEvent> batch);
    void endFlush();
    void requeue(std::vector<ActivityEvent> batch);
    std::vector<ActivityEvent> withoutRejected(std::vector<ActivityEvent> batch,
                                               const std::vector<RejectedActivityEvent>& rejected);

    const std::shared_ptr<ActivityRepositoryProtocol> repository_;
    const std::shared_ptr<AlertClassifying> alertClassifier_;
    const std::shared_ptr<AlertDelivering> alertDeliverer_;
    const std::size_t maxPendingEvents_;

    mutable std::mutex mutex_;
    std::deque<ActivityEvent> pending_;     // guarded by mutex_
    std::size_t flushingCount_ = 0;         // guarded by mutex_
    std::condition_variable flushEnded_;    // signalled when flushingCount_ returns to 0
    std::uint64_t droppedEventCount_ = 0;   // guarded by mutex_
    std::uint64_t droppedSinceLastWrite_ = 0; // guarded by mutex_
    std::uint64_t rejectedEventCount_ = 0;  // guarded by mutex_
    WriteAcknowledgements acknowledgements_; // guarded by mutex_
};

} // namespace pellmark
