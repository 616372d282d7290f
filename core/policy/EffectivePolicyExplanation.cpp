/*
 * Codes an explanation as a keyed value with the string keys "title" and "message", the message
 * keeping its line feeds.
 */
#include "core/policy/EffectivePolicyExplanation.hpp"

namespace pellmark {

Value Codable<EffectivePolicyExplanation>::encode(const EffectivePolicyExplanation& explanation) {
    return KeyedEncoder().encode("title", explanation.title).encode("message", explanation.message).finish();
}

// Both keys are read with decode rather than decodeIfPresent, so neither is treated as optional.
EffectivePolicyExplanation Codable<EffectivePolicyExplanation>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {.title = keyed.decode<std::string>("title"), .message = keyed.decode<std::string>("message")};
}

} // namespace pellmark
