// The statistics batcher's key: one local day, one process, one event type.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/model/Hashing.hpp"

namespace pellmark {

struct StatsKey {
    // Start of the event's local day, Unix seconds.
    std::int64_t date = 0;
    std::string processPath;
    // Technical name of the event type, for example "AUTH_OPEN".
    std::string eventType;

    bool operator==(const StatsKey&) const = default;
};

} // namespace pellmark

template <>
struct std::hash<pellmark::StatsKey> {
    std::size_t operator()(const pellmark::StatsKey& key) const noexcept {
        return pellmark::hashFields(key.date, key.processPath, key.eventType);
    }
};
