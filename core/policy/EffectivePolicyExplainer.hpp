// Explains one recorded access from the policy entry that decided it (none
// when its decision named no rule, or the rule is gone from the policy).
// Texts from the inputs are inserted unchanged; hash values are never
// printed. Pure, safe from any thread.
#pragma once

#include <optional>

#include "core/model/ActivityEvent.hpp"
#include "core/policy/EffectivePolicyEntry.hpp"
#include "core/policy/EffectivePolicyExplanation.hpp"

namespace pellmark::EffectivePolicyExplainer {

EffectivePolicyExplanation explain(const ActivityEvent& activityEvent,
                                   const std::optional<EffectivePolicyEntry>& winningEntry);

} // namespace pellmark::EffectivePolicyExplainer
