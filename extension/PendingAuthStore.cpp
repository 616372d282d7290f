#include "extension/PendingAuthStore.hpp"

#include <utility>

namespace pellmark {

bool PendingAuthStore::registerMessage(const ESMessage& message) {
    std::lock_guard lock(lock_);
    if (isShuttingDown_) return false;
    // The retain is taken under the lock: it only counts, it never answers.
    if (!messages_.contains(&message)) messages_.emplace(&message, ESRetainedMessage(message));
    return true;
}

bool PendingAuthStore::remove(const ESMessage& message) {
    Messages::node_type removed;
    {
        std::lock_guard lock(lock_);
        removed = messages_.extract(&message);
    }
    // The retain goes here, outside the lock.
    return !removed.empty();
}

std::size_t PendingAuthStore::respondAllAndClear(const Responder& responder) {
    Messages taken;
    {
        std::lock_guard lock(lock_);
        isShuttingDown_ = true;
        taken.swap(messages_);
    }
    for (const auto& [identity, retained] : taken) responder(retained.message());
    return taken.size();
}

std::size_t PendingAuthStore::count() const {
    std::lock_guard lock(lock_);
    return messages_.size();
}

bool PendingAuthStore::isShuttingDown() const {
    std::lock_guard lock(lock_);
    return isShuttingDown_;
}

} // namespace pellmark
