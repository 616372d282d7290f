// A pattern over absolute paths: a glob, a regular expression, or every
// path. The text is kept exactly as given; matching belongs to the glob
// matcher.
#pragma once

#include <functional>
#include <string>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

class PathPattern {
public:
    enum class Kind { any, glob, regex };

    PathPattern() = default; // any
    static PathPattern any() { return PathPattern(); }
    static PathPattern glob(std::string text) { return PathPattern(Kind::glob, std::move(text)); }
    static PathPattern regex(std::string text) { return PathPattern(Kind::regex, std::move(text)); }

    Kind kind() const { return kind_; }
    bool isAny() const { return kind_ == Kind::any; }
    // The text of a glob or regular expression; empty for `any`.
    const std::string& pattern() const { return pattern_; }
    // The text of a glob or regular expression; "*" for `any`.
    std::string stringValue() const { return isAny() ? "*" : pattern_; }

    bool operator==(const PathPattern&) const = default;

private:
    PathPattern(Kind kind, std::string pattern) : kind_(kind), pattern_(std::move(pattern)) {}

    Kind kind_ = Kind::any;
    std::string pattern_;
};

template <>
struct Codable<PathPattern> {
    static Value encode(const PathPattern& pattern);
    static PathPattern decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::PathPattern> {
    std::size_t operator()(const pellmark::PathPattern& pattern) const noexcept;
};
