// The key of the daemon's decision cache: a process path and a target path,
// compared exactly as given.
#pragma once

#include <functional>
#include <string>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

struct CacheKey {
    std::string processPath;
    std::string targetPath;

    bool operator==(const CacheKey&) const = default;
};

template <>
struct Codable<CacheKey> {
    static Value encode(const CacheKey& key);
    static CacheKey decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::CacheKey> {
    std::size_t operator()(const pellmark::CacheKey& key) const noexcept;
};
