// The observers of one notification center, keyed by name: registration and
// cancellation from any thread, delivery posted to each observer's executor.
// A cancelled observer's flag is checked when its delivery runs, so a post
// already on its way to the executor is not delivered after cancel().
// Deliveries are posted under the registry's lock (an executor never runs
// work inside post()), so once remove() returns the observer's executor is
// not touched again and may go.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

class ObserverRegistry {
public:
    NotificationCenter::Token add(std::string name, Executor& executor,
                                  NotificationCenter::Handler handler);
    // True when the token was registered.
    bool remove(NotificationCenter::Token token);
    void removeAll();
    void deliver(const std::string& name) const;
    // Every name that has an observer (for a watcher that lost track).
    void deliverAll() const;
    bool empty() const;

private:
    struct Observer {
        std::string name;
        Executor* executor;
        std::shared_ptr<const NotificationCenter::Handler> handler;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void post(const std::string* onlyName) const;

    mutable std::mutex mutex_;
    NotificationCenter::Token nextToken_ = 1;              // guarded by mutex_
    std::map<NotificationCenter::Token, Observer> observers_; // guarded by mutex_
};

} // namespace pellmark
