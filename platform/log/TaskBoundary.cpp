#include "platform/log/TaskBoundary.hpp"

#include <exception>
#include <string>

#include "platform/log/Logger.hpp"

namespace pellmark::log {

namespace {

// What the exception being handled says about itself.
std::string describeCurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of a type not derived from std::exception";
    }
}

} // namespace

void logEscapedException(std::string_view category, std::string_view work) noexcept {
    try {
        logger(category).fault("{} threw: {}", work, describeCurrentException());
    } catch (...) {
        // Out of memory while describing it: the fault line is all we lose.
    }
}

} // namespace pellmark::log
