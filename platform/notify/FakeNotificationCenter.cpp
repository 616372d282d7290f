/*
 * Test double for the notification center. post() checks the name, records it in posted_ under
 * mutex_ and then delivers it through its own ObserverRegistry, which queues each matching handler
 * on that observer's executor. Registration and cancellation go straight to the registry.
 */
#include "platform/notify/FakeNotificationCenter.hpp"

namespace pellmark {

void FakeNotificationCenter::post(std::string_view name) {
    validateNotificationName(name);
    {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(name);
    }
    // Delivered after the lock is released; mutex_ guards only the record of posts, and the
    // registry has its own lock.
    observers_.deliver(std::string(name));
}

NotificationCenter::Token FakeNotificationCenter::registerObserver(std::string_view name, Executor& executor,
                                                                   Handler handler) {
    validateNotificationName(name);
    return observers_.add(std::string(name), executor, std::move(handler));
}

void FakeNotificationCenter::cancel(Token token) { observers_.remove(token); }

std::vector<std::string> FakeNotificationCenter::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

} // namespace pellmark
