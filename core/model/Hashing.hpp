// Combining field hashes for the records that are hashable, so that equal
// values hash equally and every field takes part in declaration order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/coding/Value.hpp"

namespace pellmark {

inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline std::size_t hashValue(const Bytes& bytes) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

template <class T>
std::size_t hashValue(const T& value) {
    return std::hash<T>{}(value);
}

// An absent value hashes apart from every present one.
template <class T>
std::size_t hashValue(const std::optional<T>& value) {
    std::size_t seed = value ? 1 : 0;
    if (value) hashCombine(seed, hashValue(*value));
    return seed;
}

template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
    std::size_t seed = 0;
    (hashCombine(seed, hashValue(fields)), ...);
    return seed;
}

} // namespace pellmark
