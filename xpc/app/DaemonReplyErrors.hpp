// What becomes of the errors a daemon request meets: an error object of a
// reply, the mapping to DaemonError on the connection's path, the text of
// a time-out, and which failures are worth another attempt.
#pragma once

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/model/DaemonError.hpp"
#include "core/model/ErrorObject.hpp"

namespace pellmark {

// An error object exactly as a reply carried it, before any mapping. An
// injected proxy's errors reach the caller in this form.
class ReplyErrorObject : public std::runtime_error {
public:
    explicit ReplyErrorObject(ErrorObject object);
    const ErrorObject& object() const { return object_; }

private:
    ErrorObject object_;
};

inline constexpr std::string_view cocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t connectionInterruptedCode = 4097;
inline constexpr std::int64_t connectionInvalidCode = 4099;
inline constexpr std::string_view requestTimedOutPrefix = "Daemon request timed out after ";

// "5.0 seconds", "0.05 seconds": the seconds as the shortest decimal that
// reads back exactly, with at least one digit after the point.
std::string durationText(std::chrono::nanoseconds duration);

// A DaemonError stays; an error object of the DaemonError domain is
// rebuilt; anything else becomes connectionFailed with its description.
DaemonError mapReplyError(const std::exception_ptr& error);
// The same, except that a foreign error becomes ruleUpdateFailed.
DaemonError mapMigrationReplyError(const std::exception_ptr& error);

// connectionFailed that is no time-out, or a foreign error object of the
// Cocoa domain with code 4097 or 4099.
bool isRetryableXPCError(const std::exception_ptr& error);

std::string describe(const std::exception_ptr& error);

} // namespace pellmark
