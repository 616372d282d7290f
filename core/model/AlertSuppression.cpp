/*
 * Converts an alert suppression to and from a keyed value, with the scope written as its raw text.
 * ruleReference is the only optional field: it is left out of the object when absent, and read
 * back as absent when the key is missing.
 */
#include "core/model/AlertSuppression.hpp"

namespace pellmark {

Value Codable<AlertSuppression>::encode(const AlertSuppression& suppression) {
    // Scope and rule reference are coded independently. Nothing here rejects a global scope that
    // carries a rule reference, or a rule scope that lacks one.
    return KeyedEncoder()
        .encode("id", suppression.id)
        .encode("scope", suppression.scope)
        .encodeIfPresent("ruleReference", suppression.ruleReference)
        .encode("processIdentity", suppression.processIdentity)
        .encode("createdAt", suppression.createdAt)
        .encode("updatedAt", suppression.updatedAt)
        .finish();
}

AlertSuppression Codable<AlertSuppression>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return AlertSuppression{
        .id = keyed.decode<UUID>("id"),
        .scope = keyed.decode<AlertSuppressionScope>("scope"),
        .ruleReference = keyed.decodeIfPresent<RuleReference>("ruleReference"),
        .processIdentity = keyed.decode<AlertProcessIdentity>("processIdentity"),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
    };
}

} // namespace pellmark
