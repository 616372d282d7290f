// Reusable answers, as the kernel keeps them: an answer given with its cache
// flag set is remembered for one process instance (and the executable it
// runs) doing one kind of access to one state of one file, until the cache
// is cleared or the file changes. Only events that name a single file (open,
// unlink) are remembered. Not thread-safe: its client core guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESAnswer.hpp"
#include "platform/es/ESMessage.hpp"

namespace pellmark {

struct ESAnswerCacheKey {
    ESAuditToken process;
    // The executable's file: on Linux a process keeps its pid and start time
    // across execve, and an answer for one program must not serve the next.
    std::uint64_t executableDevice = 0;
    std::uint64_t executableInode = 0;
    ESKernelEventType eventType = ESKernelEventType::authOpen;
    ESFileStat file;

    bool operator==(const ESAnswerCacheKey&) const = default;

    // Nothing for events that are never remembered, or whose file is unknown.
    static std::optional<ESAnswerCacheKey> of(const ESMessage& message);
};

struct ESAnswerCacheKeyHash {
    std::size_t operator()(const ESAnswerCacheKey& key) const;
};

using ESAnswerCache = BoundedMap<ESAnswerCacheKey, ESAnswer, ESAnswerCacheKeyHash>;

} // namespace pellmark
