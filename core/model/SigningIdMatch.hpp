// A constraint on the code-signing identifier of the accessing process:
// one identifier exactly, or a pattern that CompiledSigningIdPattern
// compiles. The text is kept exactly as given.
#pragma once

#include <functional>
#include <string>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

class SigningIdMatch {
public:
    enum class Kind { exact, pattern };

    static SigningIdMatch exact(std::string value) { return SigningIdMatch(Kind::exact, std::move(value)); }
    static SigningIdMatch pattern(std::string value) { return SigningIdMatch(Kind::pattern, std::move(value)); }

    Kind kind() const { return kind_; }
    const std::string& value() const { return value_; }

    bool operator==(const SigningIdMatch&) const = default;

private:
    SigningIdMatch(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    std::string value_;
};

template <>
struct Codable<SigningIdMatch> {
    static Value encode(const SigningIdMatch& match);
    static SigningIdMatch decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::SigningIdMatch> {
    std::size_t operator()(const pellmark::SigningIdMatch& match) const noexcept;
};
