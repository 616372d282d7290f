// One retain of a delivered message, held as an object: made by retaining,
// released when it goes, movable but never copied. Whoever holds it may
// read the message (the retain keeps it alive) and answer it; letting the
// last retain of an unanswered message go allows it, as releaseMessage does.
// On a message that was never delivered it retains nothing, and the message
// must outlive the handle.
#pragma once

#include <utility>

#include "platform/es/ESMessage.hpp"

namespace pellmark {

class ESRetainedMessage {
public:
    explicit ESRetainedMessage(const ESMessage& message);
    ~ESRetainedMessage();
    ESRetainedMessage(ESRetainedMessage&& other) noexcept : message_(std::exchange(other.message_, nullptr)) {}
    ESRetainedMessage& operator=(ESRetainedMessage&& other) noexcept;
    ESRetainedMessage(const ESRetainedMessage&) = delete;
    ESRetainedMessage& operator=(const ESRetainedMessage&) = delete;

    // The very message retained, not a copy of it.
    const ESMessage& message() const { return *message_; }

private:
    const ESMessage* message_; // null once moved from
};

} // namespace pellmark
