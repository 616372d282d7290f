// How a program on disk is signed: verified (with what the signature says),
// not verifiable (and why), not signed at all, or signed ad hoc.
#pragma once

#include <optional>
#include <variant>

#include "foundation/coding/Codable.hpp"
#include "core/policy/SignatureInfo.hpp"
#include "core/policy/SignatureValidationError.hpp"

namespace pellmark {

class SignatureValidationResult {
public:
    enum class Kind { valid, invalid, unsigned_, adHocSigned };

    static SignatureValidationResult valid(SignatureInfo info) {
        return SignatureValidationResult(std::in_place_type<SignatureInfo>, std::move(info));
    }
    static SignatureValidationResult invalid(SignatureValidationError error) {
        return SignatureValidationResult(std::in_place_type<SignatureValidationError>, error);
    }
    static SignatureValidationResult unsigned_() { return SignatureValidationResult(std::in_place_type<Unsigned>); }
    static SignatureValidationResult adHocSigned() { return SignatureValidationResult(std::in_place_type<AdHocSigned>); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    // The signature's details for `valid`, else nullptr.
    const SignatureInfo* info() const { return std::get_if<SignatureInfo>(&storage_); }
    // The reason for `invalid`, else no value.
    std::optional<SignatureValidationError> error() const;

    bool operator==(const SignatureValidationResult&) const = default;

private:
    struct Unsigned {
        bool operator==(const Unsigned&) const = default;
    };
    struct AdHocSigned {
        bool operator==(const AdHocSigned&) const = default;
    };
    using Storage = std::variant<SignatureInfo, SignatureValidationError, Unsigned, AdHocSigned>;

    template <class T, class... Args>
    explicit SignatureValidationResult(std::in_place_type_t<T> type, Args&&... args)
        : storage_(type, std::forward<Args>(args)...) {}

    Storage storage_;
};

template <>
struct Codable<SignatureValidationResult> {
    static Value encode(const SignatureValidationResult& result);
    static SignatureValidationResult decode(const ValueDecoder& decoder);
};

} // namespace pellmark
