// The one error type that crosses process boundaries. The daemon answers a
// failed request with the error object made from it; the application turns
// each error object it receives back into a DaemonError. Domain, codes,
// user-information keys and descriptions are therefore a wire format.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/coding/UUID.hpp"
#include "core/model/ErrorObject.hpp"

namespace pellmark {

class DaemonError : public std::runtime_error {
public:
    // The values are the wire codes.
    enum class Case : std::int64_t {
        connectionFailed = 1,
        ruleNotFound = 2,
        ruleCreationFailed = 3,
        ruleUpdateFailed = 4,
        ruleDeletionFailed = 5,
        invalidRule = 6,
        decisionTimeout = 7,
        permissionDenied = 8,
        subscriptionTimeout = 9,
        invalidConfiguration = 10,
        invalidArgument = 11,
        profileUpdateFailed = 12,
        profileCreationFailed = 13,
    };

    static constexpr std::string_view errorDomain = "PellmarkCore.DaemonError";
    static constexpr std::string_view reasonKey = "reason";
    static constexpr std::string_view uuidKey = "uuid";

    static DaemonError connectionFailed(std::string reason) { return {Case::connectionFailed, std::move(reason)}; }
    static DaemonError ruleNotFound(UUID id) { return {Case::ruleNotFound, id}; }
    static DaemonError ruleCreationFailed(std::string reason) { return {Case::ruleCreationFailed, std::move(reason)}; }
    static DaemonError ruleUpdateFailed(std::string reason) { return {Case::ruleUpdateFailed, std::move(reason)}; }
    static DaemonError ruleDeletionFailed(std::string reason) { return {Case::ruleDeletionFailed, std::move(reason)}; }
    static DaemonError invalidRule(std::string reason) { return {Case::invalidRule, std::move(reason)}; }
    static DaemonError decisionTimeout() { return {Case::decisionTimeout, std::monostate{}}; }
    static DaemonError permissionDenied() { return {Case::permissionDenied, std::monostate{}}; }
    static DaemonError subscriptionTimeout() { return {Case::subscriptionTimeout, std::monostate{}}; }
    static DaemonError invalidConfiguration(std::string text) { return {Case::invalidConfiguration, std::move(text)}; }
    static DaemonError invalidArgument(std::string text) { return {Case::invalidArgument, std::move(text)}; }
    static DaemonError profileUpdateFailed(std::string reason) { return {Case::profileUpdateFailed, std::move(reason)}; }
    static DaemonError profileCreationFailed(std::string reason) {
        return {Case::profileCreationFailed, std::move(reason)};
    }

    // Reads an error object back; no value for anything that is not a
    // DaemonError. A missing or non-text reason becomes "Unknown error", a
    // missing or unreadable rule identifier a fresh random one.
    static std::optional<DaemonError> fromErrorObject(const ErrorObject& error);

    Case kind() const { return kind_; }
    // The text carried by the cases that carry one.
    const std::string* reason() const { return std::get_if<std::string>(&payload_); }
    // The identifier carried by ruleNotFound.
    const UUID* ruleId() const { return std::get_if<UUID>(&payload_); }

    std::int64_t errorCode() const { return static_cast<std::int64_t>(kind_); }
    Dictionary errorUserInfo() const;
    ErrorObject toErrorObject() const;
    // Rebuilt from the case each time; what() gives the same text.
    std::string errorDescription() const;

    bool operator==(const DaemonError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    using Payload = std::variant<std::monostate, std::string, UUID>;

    DaemonError(Case kind, Payload payload);

    static std::string describe(Case kind, const Payload& payload);

    Case kind_;
    Payload payload_;
};

} // namespace pellmark
