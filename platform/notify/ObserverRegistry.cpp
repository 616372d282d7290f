/*
 * Observers live in a map ordered by token, behind one mutex. A delivery copies the matching
 * observer's handler, cancellation flag and name into a task and posts it to that observer's
 * executor, so the task does not depend on the map entry still existing.
 */
#include "platform/notify/ObserverRegistry.hpp"

#include <vector>

#include "platform/log/TaskBoundary.hpp"

namespace pellmark {

NotificationCenter::Token ObserverRegistry::add(std::string name, Executor& executor,
                                                NotificationCenter::Handler handler) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so a token that was removed is never handed out again.
    const auto token = nextToken_++;
    observers_.emplace(token, Observer{std::move(name), &executor,
                                       std::make_shared<const NotificationCenter::Handler>(std::move(handler)),
                                       std::make_shared<std::atomic<bool>>(false)});
    return token;
}

bool ObserverRegistry::remove(NotificationCenter::Token token) {
    std::lock_guard lock(mutex_);
    const auto found = observers_.find(token);
    if (found == observers_.end()) return false;
    // The flag is set before the entry is erased. Tasks already queued hold their own copy of it
    // and will skip the handler.
    found->second.cancelled->store(true);
    observers_.erase(found);
    return true;
}

void ObserverRegistry::removeAll() {
    std::lock_guard lock(mutex_);
    for (auto& [token, observer] : observers_) observer.cancelled->store(true);
    observers_.clear();
}

void ObserverRegistry::deliver(const std::string& name) const { post(&name); }

void ObserverRegistry::deliverAll() const { post(nullptr); }

void ObserverRegistry::post(const std::string* onlyName) const {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : observers_) {
        if (onlyName != nullptr && observer.name != *onlyName) continue;
        observer.executor->post([handler = observer.handler, cancelled = observer.cancelled, name = observer.name] {
            // An empty std::function would throw bad_function_call, so it is skipped. Anything the
            // handler throws is logged under "notify" and does not reach the executor.
            if (cancelled->load() || !*handler) return;
            try {
                (*handler)();
            } catch (...) {
                log::logEscapedException("notify", "The observer of " + name);
            }
        });
    }
}

bool ObserverRegistry::empty() const {
    std::lock_guard lock(mutex_);
    return observers_.empty();
}

} // namespace pellmark
