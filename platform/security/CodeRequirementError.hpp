// A requirement text that does not compile. what() says what was expected
// and where.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pellmark {

class CodeRequirementError : public std::runtime_error {
public:
    CodeRequirementError(std::size_t offset, const std::string& message);

    // Byte offset into the requirement text where the problem starts.
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

} // namespace pellmark
