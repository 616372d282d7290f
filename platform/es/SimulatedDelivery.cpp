/*
 * Records the fate of one simulated message. SimulatedTicket appends answers through recordAnswer,
 * and settle marks whether the handler was reached. Each change is made under one mutex and then
 * announced on one condition variable, which the waiters block on up to a 30-second cap.
 */
#include "platform/es/SimulatedDelivery.hpp"

#include <chrono>

namespace pellmark {

namespace {
// Not a timing assumption: only a hung handler ever gets near it.
constexpr auto safetyLimit = std::chrono::seconds(30);
} // namespace

SimulatedDelivery::SimulatedDelivery(std::shared_ptr<const ESMessage> message) : message_(std::move(message)) {}

bool SimulatedDelivery::waitUntilSettled() const {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns the predicate's value at the deadline, so it is false
    // only when nothing settled in time.
    return changed_.wait_for(lock, safetyLimit, [this] { return settled_; });
}

bool SimulatedDelivery::waitUntilAnswered() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, safetyLimit, [this] { return !answers_.empty(); });
}

bool SimulatedDelivery::reachedHandler() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<SimulatedAnswer> SimulatedDelivery::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

std::optional<SimulatedAnswer> SimulatedDelivery::answer() const {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        return std::nullopt;
    }
    return answers_.front();
}

void SimulatedDelivery::recordAnswer(const ESAnswer& answer, ESAnswerSource source) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back({answer, source});
    }
    // Notifying after the lock is released keeps woken waiters from blocking straight away on the
    // mutex.
    changed_.notify_all();
}

void SimulatedDelivery::settle(bool delivered) {
    {
        std::lock_guard lock(mutex_);
        settled_ = true;
        delivered_ = delivered;
    }
    changed_.notify_all();
}

void SimulatedTicket::send(const ESAnswer& answer, ESAnswerSource source) {
    // The ticket holds only a weak reference: once the delivery record is gone, the answer is
    // dropped silently.
    if (auto delivery = delivery_.lock()) {
        delivery->recordAnswer(answer, source);
    }
}

} // namespace pellmark
