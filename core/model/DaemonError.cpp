#include "core/model/DaemonError.hpp"

namespace pellmark {

namespace {

const char* descriptionPrefix(DaemonError::Case kind) {
    using C = DaemonError::Case;
    switch (kind) {
    case C::connectionFailed: return "Connection failed: ";
    case C::ruleNotFound: return "Rule not found: ";
    case C::ruleCreationFailed: return "Rule creation failed: ";
    case C::ruleUpdateFailed: return "Rule update failed: ";
    case C::ruleDeletionFailed: return "Rule deletion failed: ";
    case C::invalidRule: return "Invalid rule: ";
    case C::decisionTimeout: return "Decision timeout";
    case C::permissionDenied: return "Permission denied";
    case C::subscriptionTimeout: return "Subscription timeout";
    case C::invalidConfiguration: return "Invalid configuration: ";
    case C::invalidArgument: return "Invalid argument: ";
    case C::profileUpdateFailed: return "Profile update failed: ";
    case C::profileCreationFailed: return "Profile creation failed: ";
    }
    return "";
}

} // namespace

DaemonError::DaemonError(Case kind, Payload payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string DaemonError::describe(Case kind, const Payload& payload) {
    std::string text = descriptionPrefix(kind);
    if (const auto* reason = std::get_if<std::string>(&payload)) text += *reason;
    if (const auto* id = std::get_if<UUID>(&payload)) text += id->uuidString();
    return text;
}

std::string DaemonError::errorDescription() const { return describe(kind_, payload_); }

Dictionary DaemonError::errorUserInfo() const {
    Dictionary info;
    if (const auto* reason = this->reason()) info.set(std::string(reasonKey), Value(*reason));
    if (const auto* id = ruleId()) info.set(std::string(uuidKey), Value(id->uuidString()));
    info.set(std::string(ErrorObject::localizedDescriptionKey), Value(errorDescription()));
    return info;
}

ErrorObject DaemonError::toErrorObject() const {
    return ErrorObject{std::string(errorDomain), errorCode(), errorUserInfo()};
}

std::optional<DaemonError> DaemonError::fromErrorObject(const ErrorObject& error) {
    if (error.domain != errorDomain) return std::nullopt;

    std::string reason = "Unknown error";
    if (const Value* value = error.userInfo.find(reasonKey)) {
        if (const std::string* text = value->asText()) reason = *text;
    }

    if (error.code < 1 || error.code > 13) return std::nullopt;
    const auto kind = static_cast<Case>(error.code);
    switch (kind) {
    case Case::ruleNotFound: {
        const Value* value = error.userInfo.find(uuidKey);
        const std::string* text = value ? value->asText() : nullptr;
        const std::optional<UUID> id = text ? UUID::fromString(*text) : std::nullopt;
        return ruleNotFound(id ? *id : UUID::random());
    }
    case Case::decisionTimeout:
    case Case::permissionDenied:
    case Case::subscriptionTimeout:
        return DaemonError(kind, std::monostate{});
    default:
        return DaemonError(kind, std::move(reason));
    }
}

} // namespace pellmark
