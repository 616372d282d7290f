// One silencing of alerts for a process, either for the rule that raised
// them or for every rule. The record does not tie the scope to the presence
// of a rule reference; the daemon fills them consistently.
#pragma once

#include <optional>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/AlertProcessIdentity.hpp"
#include "core/model/AlertSuppressionScope.hpp"
#include "core/model/RuleReference.hpp"

namespace pellmark {

struct AlertSuppression {
    UUID id;
    AlertSuppressionScope scope = AlertSuppressionScope::ruleProcess;
    std::optional<RuleReference> ruleReference;
    AlertProcessIdentity processIdentity;
    Date createdAt;
    Date updatedAt;

    bool operator==(const AlertSuppression&) const = default;
};

template <>
struct Codable<AlertSuppression> {
    static Value encode(const AlertSuppression& suppression);
    static AlertSuppression decode(const ValueDecoder& decoder);
};

} // namespace pellmark
