/*
 * Converts a SigningIdMatch to and from a keyed value holding a "type" of "exact" or "pattern"
 * beside the unaltered "value" text, and hashes it from the same two fields.
 */
#include "core/model/SigningIdMatch.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

Value Codable<SigningIdMatch>::encode(const SigningIdMatch& match) {
    // Every kind other than exact is written as "pattern"; with two kinds this covers both.
    const std::string type = match.kind() == SigningIdMatch::Kind::exact ? "exact" : "pattern";
    return KeyedEncoder().encode("type", type).encode("value", match.value()).finish();
}

SigningIdMatch Codable<SigningIdMatch>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    const std::string type = keyed.decode<std::string>("type");
    if (type == "exact") return SigningIdMatch::exact(keyed.decode<std::string>("value"));
    if (type == "pattern") return SigningIdMatch::pattern(keyed.decode<std::string>("value"));
    // Any other type text, an empty one included, is reported as corrupted data at the "type" key.
    keyed.failCorrupted("type", "Unknown SigningIdMatch type: " + type);
}

} // namespace pellmark

std::size_t std::hash<pellmark::SigningIdMatch>::operator()(const pellmark::SigningIdMatch& match) const noexcept {
    // The kind enters the hash as its integer, so an exact and a pattern match with the same text
    // hash from different inputs.
    return pellmark::hashFields(static_cast<int>(match.kind()), match.value());
}
