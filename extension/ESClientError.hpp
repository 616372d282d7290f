// Every way the extension's kernel client can fail to come up, with the
// text that is logged and reported as the start failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/es/ESTypes.hpp"

namespace pellmark {

class ESClientError : public std::runtime_error {
public:
    enum class Kind {
        clientCreationFailed,
        auditTokenFailed,
        muteProcessFailed,
        mutePathFailed,
        subscribeFailed,
        clientNotInitialized,
        noEventsToSubscribe,
    };

    static ESClientError clientCreationFailed(std::uint32_t result);
    // `code` is the errno of reading the process's own identity.
    static ESClientError auditTokenFailed(std::int32_t code);
    static ESClientError muteProcessFailed(std::uint32_t result);
    static ESClientError mutePathFailed(std::string path, std::uint32_t result);
    static ESClientError subscribeFailed(std::uint32_t result);
    static ESClientError clientNotInitialized();
    static ESClientError noEventsToSubscribe();

    Kind kind() const noexcept { return kind_; }
    // The creation result, the code or the return value the failure carries.
    std::int64_t code() const noexcept { return code_; }
    const std::string& path() const noexcept { return path_; }

private:
    ESClientError(Kind kind, std::int64_t code, std::string path, const std::string& description)
        : std::runtime_error(description), kind_(kind), code_(code), path_(std::move(path)) {}

    Kind kind_;
    std::int64_t code_;
    std::string path_;
};

// "ES_NEW_CLIENT_RESULT_ERR_NOT_PERMITTED (4): <explanation>", or without
// the explanation when a result has none; values without a name of their
// own read "ES_NEW_CLIENT_RESULT_UNKNOWN (<value>)".
std::string describeNewClientResult(std::uint32_t result);

} // namespace pellmark
