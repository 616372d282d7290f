/*
 * Fails the waiting calls of all five reply-type tables together and returns the total failed.
 */
#include "xpc/app/AppPendingCallTracker.hpp"

namespace pellmark {

std::int64_t AppPendingCallTracker::failAll(const std::exception_ptr& error) {
    return data->failAll(error) + boolean->failAll(error) + string->failAll(error) + integer->failAll(error) +
           activityQuery->failAll(error);
}

} // namespace pellmark
