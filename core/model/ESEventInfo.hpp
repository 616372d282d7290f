// An event as seen before any decision was made.
#pragma once

#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/CacheKey.hpp"
#include "core/model/ESEventType.hpp"

namespace pellmark {

struct ESEventInfo {
    UUID id;
    ESEventType type = ESEventType::authOpen;
    std::string processPath;
    std::string targetPath;
    Date timestamp;

    // The two paths as they are.
    CacheKey cacheKey() const { return CacheKey{processPath, targetPath}; }

    bool operator==(const ESEventInfo&) const = default;
};

template <>
struct Codable<ESEventInfo> {
    static Value encode(const ESEventInfo& info);
    static ESEventInfo decode(const ValueDecoder& decoder);
};

} // namespace pellmark
