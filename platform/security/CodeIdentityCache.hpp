// Answers already worked out, keyed by the file's identity, so asking again
// about an unchanged file costs a few system calls instead of reading and
// verifying it. An entry also records what else its answer depended on (the
// path it was reached by, its signature file, the package index and trust
// anchor generations) and counts only while all of those are unchanged.
// Least recently used entries go first when the cache is full. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/security/CodeDependencies.hpp"
#include "platform/security/FileIdentity.hpp"
#include "platform/security/StaticCode.hpp"

namespace pellmark {

class CodeIdentityCache {
public:
    using Dependencies = CodeDependencies;

    explicit CodeIdentityCache(std::size_t capacity);

    std::optional<StaticCode> find(const FileIdentity& file, const std::string& path,
                                   const Dependencies& dependencies);
    void store(const StaticCode& code, const Dependencies& dependencies);

    std::size_t size() const;

private:
    struct Entry {
        StaticCode code;
        Dependencies dependencies;
        std::list<FileIdentity>::iterator recency;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    // Guarded by mutex_; the front of recency_ is the most recently used.
    std::unordered_map<FileIdentity, Entry, FileIdentityHash> entries_;
    std::list<FileIdentity> recency_;
};

} // namespace pellmark
