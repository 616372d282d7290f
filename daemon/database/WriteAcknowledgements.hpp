// Who waits for which pending events to be stored. The persistence batcher
// keeps its events in one queue; this keeps, beside it and in the same
// order, runs of events that one caller is waiting for, so that each caller
// hears once, after the last of its events was written (true) or after one
// of them was lost (false): dropped from a full queue or refused by the
// database.
//
// Not thread-safe: the batcher calls it under its own lock, and runs the
// completed callbacks it returns after releasing that lock.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pellmark {

class WriteAcknowledgements {
public:
    using Callback = std::function<void(bool stored)>;
    // Callbacks whose events are all resolved, with their outcome.
    using Completed = std::vector<std::pair<Callback, bool>>;

    // `count` events joined the back of the pending queue; `callback` (may
    // be empty) waits for them. No events: the callback completes at once.
    Completed append(std::size_t count, Callback callback);
    // The oldest `count` pending events were dropped.
    Completed dropFront(std::size_t count);
    // Every pending event is now being written.
    void takeAll();
    // The write failed: the events being written are pending again, in
    // front of those that arrived meanwhile.
    void returnToFront();
    // The write succeeded; the events at these positions of the written
    // batch were refused.
    Completed resolveInFlight(const std::vector<std::size_t>& refusedPositions);

private:
    struct Waiter {
        std::size_t remaining = 0;
        bool lost = false;
        Callback callback;
    };
    struct Run {
        std::size_t count = 0;
        std::shared_ptr<Waiter> waiter; // empty: nobody waits for these events
    };

    static void settle(Run& run, std::size_t count, bool lost, Completed& completed);

    std::deque<Run> pending_;
    std::deque<Run> inFlight_;
};

} // namespace pellmark
