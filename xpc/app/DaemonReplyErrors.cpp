/*
 * Formats the description of a reply's error object. It maps any captured failure to a DaemonError
 * by rethrowing it and catching by type, and it decides whether a failure can be retried in the
 * same way.
 */
#include "xpc/app/DaemonReplyErrors.hpp"

#include "foundation/concurrency/ExceptionText.hpp"

#include <charconv>
#include <optional>

namespace pellmark {
namespace {

std::string objectDescription(const ErrorObject& object) {
    // Text under the localized description key wins; otherwise domain "SomeDomain" with code 7
    // reads "The operation couldn't be completed. (SomeDomain error 7.)".
    if (const Value* text = object.userInfo.find(ErrorObject::localizedDescriptionKey); text && text->asText()) {
        return *text->asText();
    }
    return "The operation couldn't be completed. (" + object.domain + " error " + std::to_string(object.code) + ".)";
}

template <class Foreign>
DaemonError mapWith(const std::exception_ptr& error, Foreign foreign) {
    try {
        std::rethrow_exception(error);
    } catch (const DaemonError& daemonError) {
        return daemonError;
    } catch (const ReplyErrorObject& reply) {
        if (auto rebuilt = DaemonError::fromErrorObject(reply.object())) return *rebuilt;
        // An object that cannot be rebuilt keeps only its description, which goes through the
        // foreign mapping.
        return foreign(reply.what());
    } catch (const std::exception& other) {
        return foreign(other.what());
    } catch (...) {
        return foreign("Unknown error");
    }
}

} // namespace

ReplyErrorObject::ReplyErrorObject(ErrorObject object)
    : std::runtime_error(objectDescription(object)), object_(std::move(object)) {}

std::string durationText(std::chrono::nanoseconds duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    char buffer[64];
    // std::to_chars with no format gives the shortest text that reads back exactly. For example, 5
    // s gives "5", which becomes "5.0", while 1 ns gives "1e-09" and is left as it is.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text + " seconds";
}

DaemonError mapReplyError(const std::exception_ptr& error) {
    return mapWith(error, [](std::string reason) { return DaemonError::connectionFailed(std::move(reason)); });
}

DaemonError mapMigrationReplyError(const std::exception_ptr& error) {
    return mapWith(error, [](std::string reason) { return DaemonError::ruleUpdateFailed(std::move(reason)); });
}

bool isRetryableXPCError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DaemonError& daemonError) {
        const std::string* reason = daemonError.reason();
        // A time-out is told apart only by the prefix of its reason, and a connectionFailed
        // without a reason is not retryable.
        return daemonError.kind() == DaemonError::Case::connectionFailed && reason &&
               !reason->starts_with(requestTimedOutPrefix);
    } catch (const ReplyErrorObject& reply) {
        const ErrorObject& object = reply.object();
        if (object.domain == DaemonError::errorDomain) return false;
        return object.domain == cocoaErrorDomain &&
               (object.code == connectionInterruptedCode || object.code == connectionInvalidCode);
    } catch (...) {
        return false;
    }
}

std::string describe(const std::exception_ptr& error) {
    return exceptionText(error, "Unknown error");
}

} // namespace pellmark
