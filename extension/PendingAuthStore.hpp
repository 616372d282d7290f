// The authorisation messages the extension has taken on but not answered
// yet, so that an orderly shutdown or a teardown after a failed start can
// answer all of them at once, and so that nothing new is taken on once that
// began.
//
// Messages are keyed by the identity of the object the client delivered to
// the handler. The store holds that very message through one retain of its
// own (never a copy of it), taken on registration and given back when the
// message leaves the store, outside the lock.
//
// Who answers: a message leaves the store exactly once, either to its
// handler (remove() returns true: the handler answers) or to the shutdown
// (respondAllAndClear: its responder answers, and the handler, finding the
// message gone, answers nothing). Events that never reached a handler are
// the client's to answer when it is deleted.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/es/ESMessage.hpp"
#include "platform/es/ESRetainedMessage.hpp"

namespace pellmark {

class PendingAuthStore {
public:
    using Responder = std::function<void(const ESMessage&)>;

    PendingAuthStore() = default;
    PendingAuthStore(const PendingAuthStore&) = delete;
    PendingAuthStore& operator=(const PendingAuthStore&) = delete;

    // Retains and inserts the message unless the store is shutting down;
    // false then. A message already held stays held once.
    bool registerMessage(const ESMessage& message);
    // Takes the message out and gives its retain back. True when it was
    // still held, so that its answer is the caller's to give; false when it
    // was never held or a shutdown took it (and answers it).
    bool remove(const ESMessage& message);
    // Marks the store as shutting down for good, takes every message and
    // calls the responder once for each after the lock is released, in no
    // particular order, then gives the retains back. Returns how many there
    // were.
    std::size_t respondAllAndClear(const Responder& responder);

    std::size_t count() const;
    bool isEmpty() const { return count() == 0; }
    bool isShuttingDown() const;

private:
    using Messages = std::unordered_map<const ESMessage*, ESRetainedMessage>;

    mutable std::mutex lock_;
    Messages messages_;          // guarded by lock_
    bool isShuttingDown_ = false; // guarded by lock_
};

} // namespace pellmark
