/*
 * Prefixes the message with the offset and also keeps the offset for callers.
 */
#include "platform/security/CodeRequirementError.hpp"

namespace pellmark {

CodeRequirementError::CodeRequirementError(std::size_t offset, const std::string& message)
    : std::runtime_error("Invalid code requirement at offset " + std::to_string(offset) + ": " + message),
      offset_(offset) {}

} // namespace pellmark
