/*
 * Builds each manager error's message from its kind and keeps the payload only for the two failure
 * kinds.
 */
#include "app/lifecycle/ExtensionManagerError.hpp"

#include <utility>

namespace pellmark {
namespace {

std::string message(ExtensionManagerError::Kind kind, const std::string& payload) {
    using Kind = ExtensionManagerError::Kind;
    switch (kind) {
    case Kind::activationFailed: return "Activation failed: " + payload;
    case Kind::deactivationFailed: return "Deactivation failed: " + payload;
    case Kind::needsUserApproval: return "User approval required in System Settings";
    case Kind::extensionNotFound: return "System extension not found in bundle";
    case Kind::unknownResult: return "Unknown extension result";
    case Kind::alreadyActivated: return "Extension is already activated";
    // Breaks out so the text after the switch also covers any value outside the listed cases.
    case Kind::activationInProgress: break;
    }
    return "Activation already in progress";
}

bool carriesPayload(ExtensionManagerError::Kind kind) {
    return kind == ExtensionManagerError::Kind::activationFailed ||
           kind == ExtensionManagerError::Kind::deactivationFailed;
}

} // namespace

// Other kinds drop the payload, so two errors of such a kind compare equal whatever payload they
// were given.
ExtensionManagerError::ExtensionManagerError(Kind kind, std::string payload)
    : std::runtime_error(message(kind, payload)), kind_(kind),
      payload_(carriesPayload(kind) ? std::move(payload) : std::string()) {}

} // namespace pellmark
