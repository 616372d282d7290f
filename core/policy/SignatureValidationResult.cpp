/*
 * Answers error() and codes the four kinds as an object with one key naming the kind. valid and
 * invalid carry their payload under "_0"; unsigned and adHocSigned carry nothing.
 */
#include "core/policy/SignatureValidationResult.hpp"

namespace pellmark {

std::optional<SignatureValidationError> SignatureValidationResult::error() const {
    if (const auto* error = std::get_if<SignatureValidationError>(&storage_)) return *error;
    return std::nullopt;
}

Value Codable<SignatureValidationResult>::encode(const SignatureValidationResult& result) {
    using Kind = SignatureValidationResult::Kind;
    // kind() is the variant's index, so this switch is right only while the order of Kind matches
    // the order of the Storage alternatives.
    switch (result.kind()) {
    // info() and error() are dereferenced without a check, which holds because each is read only
    // under its own kind.
    case Kind::valid: return singleCaseObject("valid", KeyedEncoder().encode("_0", *result.info()).finish());
    case Kind::invalid: return singleCaseObject("invalid", KeyedEncoder().encode("_0", *result.error()).finish());
    case Kind::unsigned_: return singleCaseObject("unsigned");
    case Kind::adHocSigned: return singleCaseObject("adHocSigned");
    }
    // Reached only for a value outside the four named kinds; it yields an empty Value.
    return {};
}

SignatureValidationResult Codable<SignatureValidationResult>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    const std::string_view key = singleCaseKey(keyed, {"valid", "invalid", "unsigned", "adHocSigned"});
    const KeyedDecoder content = keyed.nestedKeyed(key);
    if (key == "valid") return SignatureValidationResult::valid(content.decode<SignatureInfo>("_0"));
    if (key == "invalid") return SignatureValidationResult::invalid(content.decode<SignatureValidationError>("_0"));
    if (key == "unsigned") return SignatureValidationResult::unsigned_();
    // Reached for any key other than the first three.
    return SignatureValidationResult::adHocSigned();
}

} // namespace pellmark
