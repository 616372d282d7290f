// Splits a fuzz input into a pattern and a path, at the first NUL byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellmark::fuzz {

struct PatternAndPath {
    std::string_view pattern;
    std::string_view path;
};

inline PatternAndPath patternAndPath(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\0');
    if (split == std::string_view::npos) return {text, {}};
    return {text.substr(0, split), text.substr(split + 1)};
}

} // namespace pellmark::fuzz
