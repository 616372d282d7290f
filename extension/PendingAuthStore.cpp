#include "extension/PendingAuthStore.hpp"

#include <utility>
#include <vector>

namespace pellmark {

bool PendingAuthStore::registerMessage(const ESMessage& message) {
    std::lock_guard lock(lock_);
    if (isShuttingDown_) return false;
    messages_.insert_or_assign(&message, message);
    return true;
}

void PendingAuthStore::remove(const ESMessage& message) {
    std::unordered_map<const ESMessage*, ESMessage>::node_type removed;
    {
        std::lock_guard lock(lock_);
        removed = messages_.extract(&message);
    }
}

std::size_t PendingAuthStore::respondAllAndClear(const Responder& responder) {
    std::unordered_map<const ESMessage*, ESMessage> taken;
    {
        std::lock_guard lock(lock_);
        isShuttingDown_ = true;
        taken.swap(messages_);
    }
    for (const auto& [identity, message] : taken) responder(message);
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
