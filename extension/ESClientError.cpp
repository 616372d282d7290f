/*
 * Builds the errors that each failing step of starting the kernel client raises, each holding a
 * kind, a number, a path when one applies, and the message handed to std::runtime_error. Creation
 * results get a name and an explanation from a table indexed by the result value; every other
 * factory prints its number as it is.
 */
#include "extension/ESClientError.hpp"

#include <array>
#include <string_view>

namespace pellmark {
namespace {

// One row per creation result; an empty explanation drops the colon and its text from the
// description.
struct NewClientResultText {
    std::string_view name;
    std::string_view explanation;
};

// Indexed by the result's value. On Linux "not permitted" is the kernel
// refusing the permission-event group (no CAP_SYS_ADMIN); the product calls
// that grant Full Disk Access everywhere, so the texts keep its name.
constexpr std::array<NewClientResultText, 7> newClientResultTexts{{
    {"ES_NEW_CLIENT_RESULT_SUCCESS", ""},
    {"ES_NEW_CLIENT_RESULT_ERR_INVALID_ARGUMENT", "Invalid arguments were passed to es_new_client."},
    {"ES_NEW_CLIENT_RESULT_ERR_INTERNAL", "Endpoint Security subsystem returned an internal error."},
    {"ES_NEW_CLIENT_RESULT_ERR_NOT_ENTITLED",
     "Missing Endpoint Security entitlement (com.apple.developer.endpoint-security.client) or invalid code "
     "signature."},
    {"ES_NEW_CLIENT_RESULT_ERR_NOT_PERMITTED",
     "Full Disk Access is required. Grant access in System Settings > Privacy & Security > Full Disk Access, then "
     "return to Tolvane so it can retry automatically."},
    {"ES_NEW_CLIENT_RESULT_ERR_NOT_PRIVILEGED", "Endpoint Security client must run as root."},
    {"ES_NEW_CLIENT_RESULT_ERR_TOO_MANY_CLIENTS",
     "System-wide Endpoint Security client limit reached. Close other ES clients and retry."},
}};

} // namespace

std::string describeNewClientResult(std::uint32_t result) {
    const std::string number = std::to_string(result);
    // The table has seven rows, 0 to 6, so any value of 7 or more reads as unknown: 9, for
    // example, gives "ES_NEW_CLIENT_RESULT_UNKNOWN (9)". The unsigned type rules out negatives.
    if (result >= newClientResultTexts.size()) return "ES_NEW_CLIENT_RESULT_UNKNOWN (" + number + ")";
    const auto& text = newClientResultTexts[result];
    std::string description = std::string(text.name) + " (" + number + ")";
    // Result 0 has no explanation, so it reads just "ES_NEW_CLIENT_RESULT_SUCCESS (0)".
    if (!text.explanation.empty()) description += ": " + std::string(text.explanation);
    return description;
}

ESClientError ESClientError::clientCreationFailed(std::uint32_t result) {
    return {Kind::clientCreationFailed, result, {}, "ES client creation failed: " + describeNewClientResult(result)};
}

ESClientError ESClientError::auditTokenFailed(std::int32_t code) {
    return {Kind::auditTokenFailed, code, {}, "Failed to get audit token: kern_return " + std::to_string(code)};
}

ESClientError ESClientError::muteProcessFailed(std::uint32_t result) {
    return {Kind::muteProcessFailed, result, {}, "Failed to mute process: " + std::to_string(result)};
}

ESClientError ESClientError::mutePathFailed(std::string path, std::uint32_t result) {
    // The description is built before the path is moved into the error, since the move may leave
    // the parameter empty.
    const std::string description = "Failed to mute path '" + path + "': " + std::to_string(result);
    return {Kind::mutePathFailed, result, std::move(path), description};
}

ESClientError ESClientError::subscribeFailed(std::uint32_t result) {
    return {Kind::subscribeFailed, result, {}, "Failed to subscribe to events: " + std::to_string(result)};
}

// These two carry no number from the system, so their code is 0.
ESClientError ESClientError::clientNotInitialized() {
    return {Kind::clientNotInitialized, 0, {}, "ES client not initialized"};
}

ESClientError ESClientError::noEventsToSubscribe() {
    return {Kind::noEventsToSubscribe, 0, {}, "No events provided to subscribe"};
}

} // namespace pellmark
