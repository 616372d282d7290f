// The authorisation messages the extension has taken on but not answered
// yet, so that an orderly shutdown or a teardown after a failed start can
// answer all of them at once, and so that nothing new is taken on once that
// began.
//
// Messages are keyed by the identity of the object the client delivered to
// the handler. The store keeps a copy of each (a copy refers to the same
// kernel event) but never retains or releases them: the handlers do.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/es/ESMessage.hpp"

namespace pellmark {

class PendingAuthStore {
public:
    using Responder = std::function<void(const ESMessage&)>;

    PendingAuthStore() = default;
    PendingAuthStore(const PendingAuthStore&) = delete;
    PendingAuthStore& operator=(const PendingAuthStore&) = delete;

    // Inserts the message unless the store is shutting down; false then.
    bool registerMessage(const ESMessage& message);
    // Removing a message that is not there does nothing.
    void remove(const ESMessage& message);
    // Marks the store as shutting down for good, takes every message and
    // calls the responder once for each after the lock is released, in no
    // particular order. Returns how many there were.
    std::size_t respondAllAndClear(const Responder& responder);

    std::size_t count() const;
    bool isEmpty() const { return count() == 0; }
    bool isShuttingDown() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<const ESMessage*, ESMessage> messages_; // guarded by lock_
    bool isShuttingDown_ = false;                              // guarded by lock_
};

} // namespace pellmark
