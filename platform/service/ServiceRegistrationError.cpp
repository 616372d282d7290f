/*
 * Keeps the kind and the command beside the description, which what() returns through
 * std::runtime_error.
 */
#include "platform/service/ServiceRegistrationError.hpp"

#include <utility>

namespace pellmark {

ServiceRegistrationError::ServiceRegistrationError(Kind kind, const std::string& description, std::string command)
    : std::runtime_error(description), kind_(kind), command_(std::move(command)) {}

} // namespace pellmark
