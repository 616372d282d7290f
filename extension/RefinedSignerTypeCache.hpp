// Turns the signer class read from a message (developerID for any valid
// signature with a team) into the class a static code-signature check
// gives, once per executable path until the next clear. The check reads and
// hashes the file, the one slow step an answer can take, so it runs only
// for developerID processes, outside the lock, and its result is kept.
//
// Bounded: any local user can run programs from ever new paths, so beyond
// `capacity` the least recently used paths are dropped (and counted); a
// dropped path is only checked again when next seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/containers/LRUCache.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

class RefinedSignerTypeCache {
public:
    // The class of the program at a path; nothing when it cannot be told.
    using Classifier = std::function<std::optional<SignerType>(const std::string& path)>;

    // Far more developer-signed programs than a machine runs.
    static constexpr std::size_t defaultCapacity = 4096;

    // `capacity` at least 1; throws std::invalid_argument for 0.
    explicit RefinedSignerTypeCache(Classifier classifier, std::size_t capacity = defaultCapacity)
        : classifier_(std::move(classifier)), cache_(capacity) {}

    SignerType refineSignerType(SignerType coarse, const std::string& processPath);
    void clear();

    std::size_t count() const;
    // Paths dropped to make room.
    std::uint64_t evictionCount() const;

private:
    const Classifier classifier_;
    mutable std::mutex lock_;
    LRUCache<std::string, SignerType> cache_; // guarded by lock_
};

} // namespace pellmark
