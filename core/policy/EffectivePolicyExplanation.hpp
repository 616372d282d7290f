// Why one recorded access was allowed, blocked or left pending, in fixed
// English for a person: a title and lines joined by line feeds.
#pragma once

#include <string>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

struct EffectivePolicyExplanation {
    std::string title;
    // Lines separated by one line feed, none after the last.
    std::string message;

    bool operator==(const EffectivePolicyExplanation&) const = default;
};

template <>
struct Codable<EffectivePolicyExplanation> {
    static Value encode(const EffectivePolicyExplanation& explanation);
    static EffectivePolicyExplanation decode(const ValueDecoder& decoder);
};

} // namespace pellmark
