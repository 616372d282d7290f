/*
 * Ties one retain of a message to the handle's life: taken on construction, dropped on destruction
 * or overwrite.
 */
#include "platform/es/ESRetainedMessage.hpp"

namespace pellmark {

ESRetainedMessage::ESRetainedMessage(const ESMessage& message) : message_(&message) { retainMessage(message); }

ESRetainedMessage::~ESRetainedMessage() {
    if (message_) releaseMessage(*message_);
}

ESRetainedMessage& ESRetainedMessage::operator=(ESRetainedMessage&& other) noexcept {
    // A self-move would otherwise release the retain it keeps.
    if (this != &other) {
        if (message_) releaseMessage(*message_);
        message_ = std::exchange(other.message_, nullptr);
    }
    return *this;
}

} // namespace pellmark
