/*
 * Tracks which callers wait for which pending events, and settles them as events are dropped,
 * handed to a write, returned after a failed write or resolved after a successful one. Runs move
 * from pending_ to inFlight_ on takeAll, then either return to the front through returnToFront or
 * are settled by resolveInFlight. Each settle subtracts from the run and from its Waiter, and the
 * callback is handed back when the waiter's remaining count reaches zero. Its outcome is true only
 * if none of its events was lost.
 */
#include "daemon/database/WriteAcknowledgements.hpp"

#include <algorithm>
#include <iterator>

namespace pellmark {

// Once an event is lost its waiter stays lost, so the outcome is false even if the rest are
// stored. Example: a waiter of 5 loses 2 to dropFront (remaining 3), then 3 resolve, and it
// completes with false.
void WriteAcknowledgements::settle(Run& run, std::size_t count, bool lost, Completed& completed) {
    run.count -= count;
    if (!run.waiter) return;
    Waiter& waiter = *run.waiter;
    waiter.lost = waiter.lost || lost;
    waiter.remaining -= count;
    if (waiter.remaining == 0) completed.emplace_back(std::move(waiter.callback), !waiter.lost);
}

WriteAcknowledgements::Completed WriteAcknowledgements::append(std::size_t count, Callback callback) {
    Completed completed;
    if (count == 0) {
        // With nothing to wait for, the callback reports stored at once.
        if (callback) completed.emplace_back(std::move(callback), true);
        return completed;
    }
    if (!callback) {
        // Runs nobody waits for merge, so a busy queue of unacknowledged
        // events costs one entry here.
        if (!pending_.empty() && !pending_.back().waiter) {
            pending_.back().count += count;
        } else {
            pending_.push_back(Run{count, nullptr});
        }
        return completed;
    }
    // A waited-on run gets its own Waiter and is never merged, so its boundaries match the
    // caller's events exactly.
    pending_.push_back(Run{count, std::make_shared<Waiter>(Waiter{count, false, std::move(callback)})});
    return completed;
}

WriteAcknowledgements::Completed WriteAcknowledgements::dropFront(std::size_t count) {
    Completed completed;
    // Splits a run when the drop ends inside it. Example: runs of 3 and 4, drop 5: the first is
    // settled and popped, then 2 of the second, leaving a run of 2.
    while (count > 0 && !pending_.empty()) {
        Run& front = pending_.front();
        const std::size_t taken = std::min(count, front.count);
        settle(front, taken, true, completed);
        count -= taken;
        if (front.count == 0) pending_.pop_front();
    }
    return completed;
}

void WriteAcknowledgements::takeAll() {
    // inFlight_ keeps batch order, which the positions given to resolveInFlight rely on.
    std::move(pending_.begin(), pending_.end(), std::back_inserter(inFlight_));
    pending_.clear();
}

void WriteAcknowledgements::returnToFront() {
    // In-flight runs go before the newer pending ones, so the order still matches the batcher's
    // queue after a failed write.
    pending_.insert(pending_.begin(), std::make_move_iterator(inFlight_.begin()),
                    std::make_move_iterator(inFlight_.end()));
    inFlight_.clear();
}

WriteAcknowledgements::Completed WriteAcknowledgements::resolveInFlight(
    const std::vector<std::size_t>& refusedPositions) {
    std::vector<std::size_t> refused = refusedPositions;
    // Sorted so one forward pass maps each position to its run. Example: runs of 2 and 3 cover
    // positions 0–1 and 2–4, so refused {3} marks only the second run lost.
    std::sort(refused.begin(), refused.end());
    Completed completed;
    std::size_t start = 0;
    auto nextRefused = refused.begin();
    for (Run& run : inFlight_) {
        const std::size_t end = start + run.count;
        std::size_t lostHere = 0;
        while (nextRefused != refused.end() && *nextRefused < end) {
            ++lostHere;
            ++nextRefused;
        }
        // Every in-flight run is settled in full; positions past the batch's end match no run.
        settle(run, run.count, lostHere != 0, completed);
        start = end;
    }
    inFlight_.clear();
    return completed;
}

} // namespace pellmark
