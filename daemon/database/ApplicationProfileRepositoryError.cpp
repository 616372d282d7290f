/*
 * Builds each kind of profile-store error with its fixed message. Only duplicateIdentity carries a
 * tier and value, which also appear in its message as the tier's raw text, a colon, then the
 * value.
 */
#include "daemon/database/ApplicationProfileRepositoryError.hpp"

namespace pellmark {

ApplicationProfileRepositoryError::ApplicationProfileRepositoryError(Kind kind, const std::string& description,
                                                                     std::optional<IdentityTier> tier,
                                                                     std::string value)
    : std::runtime_error(description), kind_(kind), tier_(tier), value_(std::move(value)) {}

ApplicationProfileRepositoryError ApplicationProfileRepositoryError::duplicateIdentity(IdentityTier tier,
                                                                                       std::string value) {
    // The message is built before `value` is moved into the error; reversing these steps would put
    // an empty value in the text.
    const std::string description =
        "A profile with identity " + std::string(rawValue(tier)) + ":" + value + " already exists";
    return ApplicationProfileRepositoryError(Kind::duplicateIdentity, description, tier, std::move(value));
}

ApplicationProfileRepositoryError ApplicationProfileRepositoryError::cannotDeleteGlobalProfile() {
    // Tier and value stay empty, so equality between two such errors rests on the kind alone.
    return ApplicationProfileRepositoryError(Kind::cannotDeleteGlobalProfile,
                                             "Cannot delete the global 'All Applications' profile");
}

ApplicationProfileRepositoryError ApplicationProfileRepositoryError::profileNotFound() {
    return ApplicationProfileRepositoryError(Kind::profileNotFound, "Profile not found");
}

} // namespace pellmark
