/*
 * Turns a stored exception into text by rethrowing it and catching it by type.
 */
#include "foundation/concurrency/ExceptionText.hpp"

namespace pellmark {

std::string exceptionText(const std::exception_ptr& error, std::string_view whenUnknown) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        // Derived types report their own what().
        return failure.what();
    } catch (...) {
        return std::string(whenUnknown);
    }
}

} // namespace pellmark
