/*
 * Recognizes cancellation by rethrowing the stored error and catching it by type.
 */
#include "foundation/concurrency/CancellationError.hpp"

namespace pellmark {

bool isCancellation(const std::exception_ptr& error) {
    // An empty pointer holds no error.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace pellmark
