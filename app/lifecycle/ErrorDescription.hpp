// The user-facing text of a failure handed over as an exception_ptr.
#pragma once

#include <exception>
#include <string>

namespace pellmark {

inline std::string errorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace pellmark
