// The applied protection pack that contributed a rule in force.
#pragma once

#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/policy/AppliedProtectionPackSource.hpp"

namespace pellmark {

// The explainer prints packTitle and packID in its winning-rule line and materializedTargetPath as
// the applied pack target; appliedPackID is not printed there.
struct EffectivePolicyPackMetadata {
    UUID appliedPackID;
    std::string packID;
    std::string packTitle;
    std::string materializedTargetPath;
    // Setup unless an initial source is given.
    AppliedProtectionPackSource initialSource = AppliedProtectionPackSource::setup;

    // Equal only when all five fields are equal.
    bool operator==(const EffectivePolicyPackMetadata&) const = default;
};

template <>
struct Codable<EffectivePolicyPackMetadata> {
    static Value encode(const EffectivePolicyPackMetadata& metadata);
    static EffectivePolicyPackMetadata decode(const ValueDecoder& decoder);
};

} // namespace pellmark
