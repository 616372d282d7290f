// Why a registration call failed. A refusal by the service manager's
// authorisation (polkit said no, or no agent was there to ask) is told apart
// and carries the command a user can run instead.
#pragma once

#include <stdexcept>
#include <string>

namespace pellmark {

class ServiceRegistrationError : public std::runtime_error {
public:
    enum class Kind { failed, approvalRequired, notFound };

    // `description` is what() and says what went wrong; `command`, for
    // approvalRequired, is the command line that does the same by hand.
    ServiceRegistrationError(Kind kind, const std::string& description, std::string command = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& command() const noexcept { return command_; }

private:
    Kind kind_;
    std::string command_;
};

} // namespace pellmark
