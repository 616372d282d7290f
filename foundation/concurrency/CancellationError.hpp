// The error an asynchronous operation ends with when it was cancelled
// through its stop token. Loops tell it apart from ordinary failures: it
// ends them, where other errors are retried or dropped.
#pragma once

#include <exception>
#include <stdexcept>

namespace pellmark {

class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// True when the error holds a CancellationError.
bool isCancellation(const std::exception_ptr& error);

} // namespace pellmark
