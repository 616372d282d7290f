// One rule in force, exactly as evaluated, with where it came from.
#pragma once

#include "foundation/coding/Codable.hpp"
#include "core/model/Rule.hpp"
#include "core/policy/EffectivePolicySourceMetadata.hpp"

namespace pellmark {

struct EffectivePolicyEntry {
    Rule rule;
    EffectivePolicySourceMetadata sourceMetadata;

    // The rule's identifier; two entries of one rule with different
    // origins share it but are not equal.
    const UUID& id() const { return rule.id; }

    bool operator==(const EffectivePolicyEntry&) const = default;
};

template <>
struct Codable<EffectivePolicyEntry> {
    static Value encode(const EffectivePolicyEntry& entry);
    static EffectivePolicyEntry decode(const ValueDecoder& decoder);
};

} // namespace pellmark
