/*
 * Forwards a message's retains and releases to the pending answer it is bound to; an unbound
 * message has none and is left alone.
 */
#include "platform/es/ESMessage.hpp"

#include "platform/es/ESPendingAnswer.hpp"

namespace pellmark {

void retainMessage(const ESMessage& message) {
    if (const auto& pending = ESMessageBinding::pendingOf(message)) {
        pending->retain();
    }
}

void releaseMessage(const ESMessage& message) {
    // Held locally: the last release may destroy the message itself.
    if (const std::shared_ptr<ESPendingAnswer> pending = ESMessageBinding::pendingOf(message)) {
        pending->release();
    }
}

// Zero also for the unbound messages the test builders make.
int messageRetainCount(const ESMessage& message) {
    const auto& pending = ESMessageBinding::pendingOf(message);
    return pending ? pending->retainCount() : 0;
}

} // namespace pellmark
