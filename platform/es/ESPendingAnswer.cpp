#include "platform/es/ESPendingAnswer.hpp"

#include "platform/es/ESClientCore.hpp"

namespace pellmark {

ESPendingAnswer::ESPendingAnswer(ESKernelEventType type, std::unique_ptr<ESKernelTicket> ticket, Origin origin)
    : type_(type), origin_(std::move(origin)), ticket_(std::move(ticket)) {}

ESPendingAnswer::~ESPendingAnswer() {
    answer(ESAnswer::allowFor(type_), ESAnswerSource::abandoned);
}

bool ESPendingAnswer::answer(const ESAnswer& answer, ESAnswerSource source) {
    if (answered_.exchange(true, std::memory_order_acq_rel)) {
        return false;
    }
    const auto core = origin_.core.lock();
    if (core) {
        core->countAnswer(source);
    }
    // A reusable answer must be in the cache by the time the process can
    // repeat the access. Given on another thread, it is filed before the
    // kernel hears it. Given on the thread that submitted the event, the
    // kernel hears first: that thread submits no other event, a repeat
    // included, before this returns, and the opener waits less.
    const bool onProducer = std::this_thread::get_id() == origin_.producer;
    if (core && !onProducer) {
        core->fileAnswer(*this, answer, source);
    }
    // Only the winner gets here, so the ticket is used once and by one thread.
    std::unique_ptr<ESKernelTicket> ticket = std::move(ticket_);
    if (ticket) {
        ticket->send(answer, source);
    }
    if (core && onProducer) {
        core->fileAnswer(*this, answer, source);
    }
    return true;
}

void ESPendingAnswer::attach(const std::shared_ptr<const ESMessage>& message) {
    std::lock_guard lock(mutex_);
    message_ = message;
}

void ESPendingAnswer::retain() {
    std::lock_guard lock(mutex_);
    if (retains_++ == 0) {
        keptAlive_ = message_.lock();
    }
}

void ESPendingAnswer::release() {
    std::shared_ptr<const ESMessage> dying;
    {
        std::lock_guard lock(mutex_);
        if (retains_ == 0) {
            return; // an unbalanced release: nothing is retained
        }
        if (--retains_ > 0) {
            return;
        }
        dying = std::move(keptAlive_);
    }
    answer(ESAnswer::allowFor(type_), ESAnswerSource::releasedUnanswered);
    // `dying` may hold the last reference to the message, and through it to
    // this object: nothing below may touch a member.
}

void ESPendingAnswer::handOn() {
    // Declared first, so it lets go after the lock (the caller still holds
    // the message, so this is never its last reference).
    std::shared_ptr<const ESMessage> kept;
    std::lock_guard lock(mutex_);
    if (retains_ > 0 && --retains_ == 0) {
        kept = std::move(keptAlive_);
    }
}

int ESPendingAnswer::retainCount() const {
    std::lock_guard lock(mutex_);
    return retains_;
}

} // namespace pellmark
