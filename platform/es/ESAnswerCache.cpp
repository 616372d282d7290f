/*
 * Builds the answer-cache key from an authorisation that names one file. It hashes the key by
 * folding the file's stat, the audit token, the executable's inode and the event type into one
 * seed.
 */
#include "platform/es/ESAnswerCache.hpp"

namespace pellmark {

std::optional<ESAnswerCacheKey> ESAnswerCacheKey::of(const ESMessage& message) {
    const ESFile* file = nullptr;
    if (const auto* open = message.open()) {
        file = &open->file;
    } else if (const auto* unlink = message.unlink()) {
        file = &unlink->target;
    }
    // Device and inode both zero mean the file is unknown, and such files would all share one key.
    // Those events, notifications and other event types get no key.
    if (file == nullptr || message.actionType != ESActionType::auth ||
        (file->stat.device == 0 && file->stat.inode == 0)) {
        return std::nullopt;
    }
    const ESFileStat& executable = message.process.executable.stat;
    return ESAnswerCacheKey{message.process.auditToken, executable.device, executable.inode, message.eventType,
                            file->stat};
}

std::size_t ESAnswerCacheKeyHash::operator()(const ESAnswerCacheKey& key) const {
    std::size_t seed = ESFileStatHash{}(key.file);
    hashMix(seed, static_cast<std::uint64_t>(key.process.pid));
    hashMix(seed, key.process.pidVersion);
    hashMix(seed, key.executableInode);
    hashMix(seed, static_cast<std::uint64_t>(key.eventType));
    return seed;
}

} // namespace pellmark
