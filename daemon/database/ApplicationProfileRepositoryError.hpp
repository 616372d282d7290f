// The profile store's own refusals; what() is the text people see.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/model/IdentityTier.hpp"

namespace pellmark {

class ApplicationProfileRepositoryError : public std::runtime_error {
public:
    enum class Kind { duplicateIdentity, cannotDeleteGlobalProfile, profileNotFound };

    // "A profile with identity <tier>:<value> already exists"
    static ApplicationProfileRepositoryError duplicateIdentity(IdentityTier tier, std::string value);
    // "Cannot delete the global 'All Applications' profile"
    static ApplicationProfileRepositoryError cannotDeleteGlobalProfile();
    // "Profile not found"
    static ApplicationProfileRepositoryError profileNotFound();

    Kind kind() const { return kind_; }
    // The identity of a duplicate.
    const std::optional<IdentityTier>& tier() const { return tier_; }
    const std::string& value() const { return value_; }

    friend bool operator==(const ApplicationProfileRepositoryError& a, const ApplicationProfileRepositoryError& b) {
        return a.kind_ == b.kind_ && a.tier_ == b.tier_ && a.value_ == b.value_;
    }

private:
    ApplicationProfileRepositoryError(Kind kind, const std::string& description, std::optional<IdentityTier> tier = {},
                                      std::string value = {});

    Kind kind_;
    std::optional<IdentityTier> tier_;
    std::string value_;
};

} // namespace pellmark
