// Where a rule in force came from; for a pack rule, which applied pack.
#pragma once

#include <optional>

#include "foundation/coding/Codable.hpp"
#include "core/model/RuleSource.hpp"
#include "core/policy/EffectivePolicyPackMetadata.hpp"

namespace pellmark {

struct EffectivePolicySourceMetadata {
    RuleSource source = RuleSource::user;
    // Only for rules a protection pack contributed.
    std::optional<EffectivePolicyPackMetadata> pack;

    bool operator==(const EffectivePolicySourceMetadata&) const = default;
};

template <>
struct Codable<EffectivePolicySourceMetadata> {
    static Value encode(const EffectivePolicySourceMetadata& metadata);
    static EffectivePolicySourceMetadata decode(const ValueDecoder& decoder);
};

} // namespace pellmark
