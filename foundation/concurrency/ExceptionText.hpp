// The text of a failure handed over as an exception_ptr: what() of a
// standard exception, else `whenUnknown`.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace pellmark {

std::string exceptionText(const std::exception_ptr& error, std::string_view whenUnknown = "unknown error");

} // namespace pellmark
