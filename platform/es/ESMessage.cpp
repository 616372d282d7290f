#include "platform/es/ESMessage.hpp"

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESPendingAnswer.hpp"

namespace pellmark {

std::size_t ESFileStatHash::operator()(const ESFileStat& stat) const {
    std::size_t seed = 0;
    hashMix(seed, stat.device);
    hashMix(seed, stat.inode);
    hashMix(seed, static_cast<std::uint64_t>(stat.size));
    hashMix(seed, static_cast<std::uint64_t>(stat.modifiedNanoseconds));
    hashMix(seed, static_cast<std::uint64_t>(stat.changedNanoseconds));
    return seed;
}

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

int messageRetainCount(const ESMessage& message) {
    const auto& pending = ESMessageBinding::pendingOf(message);
    return pending ? pending->retainCount() : 0;
}

} // namespace pellmark
