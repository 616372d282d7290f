/*
 * Keeps the first failure reported from any thread and hands it, or nothing, to the owner's
 * callback once, on destruction.
 */
#include "daemon/PushDelivery.hpp"

namespace pellmark {

PushDelivery::~PushDelivery() {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        failure = std::move(failure_);
    }
    if (settled_) settled_(std::move(failure));
}

void PushDelivery::fail(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = reason;
}

} // namespace pellmark
