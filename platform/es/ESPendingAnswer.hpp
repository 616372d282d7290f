// The owner of one authorisation's answer. It sends exactly one answer: the
// first caller of answer() wins and every later one is refused. Its retain
// count is the message's: the delivery holds one retain while the handler
// runs, the handler may add more, and the last release of an unanswered
// message allows it. The destructor allows an event nobody answered.
//
// State: the answered flag (atomic), the retain count and the retained
// message (under `mutex_`), the ticket (touched only by the one winner of
// answer(), or by the destructor). It counts and files the answer with its
// client core, never under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/es/ESAnswer.hpp"
#include "platform/es/ESAnswerCache.hpp"
#include "platform/es/ESClock.hpp"
#include "platform/es/ESKernelTicket.hpp"
#include "platform/es/ESMessage.hpp"

namespace pellmark {

class ESClientCore;

class ESPendingAnswer {
public:
    // Where the answer is filed once sent; set by the core that took the event.
    struct Origin {
        std::weak_ptr<ESClientCore> core;
        const ESClientCore* coreIdentity = nullptr;
        std::uint64_t id = 0;
        std::optional<ESAnswerCacheKey> cacheKey;
        std::uint64_t cacheGeneration = 0;
        ESTimePoint deadline{};
        // The thread that submitted the event (the client's reader).
        std::thread::id producer;
    };

    ESPendingAnswer(ESKernelEventType type, std::unique_ptr<ESKernelTicket> ticket, Origin origin);
    ~ESPendingAnswer();
    ESPendingAnswer(const ESPendingAnswer&) = delete;
    ESPendingAnswer& operator=(const ESPendingAnswer&) = delete;

    // Sends the answer when nobody has; false when somebody already did.
    bool answer(const ESAnswer& answer, ESAnswerSource source);
    bool isAnswered() const { return answered_.load(std::memory_order_acquire); }

    // The message this answer belongs to, kept alive while retained.
    void attach(const std::shared_ptr<const ESMessage>& message);
    void retain();
    void release();
    // Gives a retain back without answering, even the last one: for a
    // holder that passes the unanswered event on to another (the delivery
    // queue) rather than letting it go.
    void handOn();
    int retainCount() const;

    ESKernelEventType eventType() const { return type_; }
    const Origin& origin() const { return origin_; }

private:
    const ESKernelEventType type_;
    const Origin origin_;
    std::unique_ptr<ESKernelTicket> ticket_;
    std::atomic<bool> answered_{false};

    mutable std::mutex mutex_;
    int retains_ = 0;                                // guarded by mutex_
    std::weak_ptr<const ESMessage> message_;         // guarded by mutex_
    std::shared_ptr<const ESMessage> keptAlive_;     // guarded by mutex_; set while retained
};

// Reaches the pending answer a delivered message is bound to.
struct ESMessageBinding {
    static const std::shared_ptr<ESPendingAnswer>& pendingOf(const ESMessage& message) { return message.pending_; }
    static void bind(ESMessage& message, std::shared_ptr<ESPendingAnswer> pending) {
        message.pending_ = std::move(pending);
    }
};

} // namespace pellmark
