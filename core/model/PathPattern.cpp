/*
 * Writes a path pattern as a keyed value holding a type tag and, for a glob or a regex, its text.
 * Reading dispatches on that tag. Hashing combines the kind with the text.
 */
#include "core/model/PathPattern.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

Value Codable<PathPattern>::encode(const PathPattern& pattern) {
    switch (pattern.kind()) {
    // No pattern key is written for any, and decoding any never reads one.
    case PathPattern::Kind::any: return KeyedEncoder().encode("type", std::string("any")).finish();
    case PathPattern::Kind::glob:
        return KeyedEncoder().encode("type", std::string("glob")).encode("pattern", pattern.pattern()).finish();
    case PathPattern::Kind::regex:
        return KeyedEncoder().encode("type", std::string("regex")).encode("pattern", pattern.pattern()).finish();
    }
    // Reached only for a kind outside the enumerators; the result is a default value.
    return {};
}

PathPattern Codable<PathPattern>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    const std::string type = keyed.decode<std::string>("type");
    if (type == "any") return PathPattern::any();
    if (type == "glob") return PathPattern::glob(keyed.decode<std::string>("pattern"));
    if (type == "regex") return PathPattern::regex(keyed.decode<std::string>("pattern"));
    // Any other tag, a misspelled one included, is reported as corrupted data at the type key.
    keyed.failCorrupted("type", "Unknown PathPattern type: " + type);
}

} // namespace pellmark

// Equal patterns have the same kind and text, so they always hash alike.
std::size_t std::hash<pellmark::PathPattern>::operator()(const pellmark::PathPattern& pattern) const noexcept {
    // `any` has an empty text, so hashing the text for it too changes nothing.
    return pellmark::hashFields(static_cast<int>(pattern.kind()), pattern.pattern());
}
