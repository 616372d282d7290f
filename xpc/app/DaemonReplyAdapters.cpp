/*
 * Builds each adapter as a lambda over small readers that look up one position in the reply and
 * never throw on a short or mistyped list. A missing or wrong-typed argument reads as false, zero
 * or no value. Adapters with an error slot check it before their values, and that slot sits right
 * after the values.
 */
#include "xpc/app/DaemonReplyAdapters.hpp"

#include "xpc/ErrorObjectArgument.hpp"
#include "xpc/app/DaemonReplyErrors.hpp"

namespace pellmark {
namespace {

template <class T>
AsyncResult<T> failed(const DaemonError& error) {
    // The DaemonError is stored as an exception pointer, so a later rethrow yields it with its own
    // type.
    return AsyncResult<T>::failure(std::make_exception_ptr(error));
}

// The error object at `index`, as the failure it causes; nullopt when the
// reply carries none.
template <class T>
std::optional<AsyncResult<T>> replyError(const IpcArguments& reply, std::size_t index) {
    // A reply shorter than the error position carries no error; for example, a one-argument reply
    // checked at index 1.
    if (index >= reply.size()) return std::nullopt;
    auto object = errorObjectFromArgument(reply[index]);
    if (!object) return std::nullopt;
    return AsyncResult<T>::failure(std::make_exception_ptr(ReplyErrorObject(std::move(*object))));
}

bool flagAt(const IpcArguments& reply, std::size_t index) {
    return index < reply.size() && reply[index].asBoolean().value_or(false);
}

std::int64_t countAt(const IpcArguments& reply, std::size_t index) {
    return index < reply.size() ? reply[index].asInteger().value_or(0) : 0;
}

std::optional<Bytes> dataAt(IpcArguments& reply, std::size_t index) {
    if (index >= reply.size()) return std::nullopt;
    // The bytes are moved out of the reply. That is why the list is taken by non-const reference
    // here and by value in every adapter.
    if (Bytes* data = reply[index].asData()) return std::move(*data);
    return std::nullopt;
}

} // namespace

ReplyAdapter<Bytes> DaemonReplyAdapters::dataRequired(DaemonError noData) {
    return [noData](IpcArguments reply) {
        // The error is checked first, so a reply with both data and an error object still fails.
        if (auto error = replyError<Bytes>(reply, 1)) return *error;
        auto data = dataAt(reply, 0);
        if (!data) return failed<Bytes>(noData);
        return AsyncResult<Bytes>::success(std::move(*data));
    };
}

ReplyAdapter<Bytes> DaemonReplyAdapters::dataOptional() {
    return [](IpcArguments reply) {
        if (auto error = replyError<Bytes>(reply, 1)) return *error;
        // A reply with no data, or with a non-data first argument, succeeds with empty bytes.
        return AsyncResult<Bytes>::success(dataAt(reply, 0).value_or(Bytes{}));
    };
}

ReplyAdapter<bool> DaemonReplyAdapters::flag() {
    return [](IpcArguments reply) {
        if (auto error = replyError<bool>(reply, 1)) return *error;
        return AsyncResult<bool>::success(flagAt(reply, 0));
    };
}

ReplyAdapter<Bytes> DaemonReplyAdapters::flagToNothing(DaemonError onFalse) {
    return [onFalse](IpcArguments reply) {
        if (auto error = replyError<Bytes>(reply, 1)) return *error;
        if (!flagAt(reply, 0)) return failed<Bytes>(onFalse);
        return AsyncResult<Bytes>::success(Bytes{});
    };
}

ReplyAdapter<std::int64_t> DaemonReplyAdapters::count() {
    return [](IpcArguments reply) {
        if (auto error = replyError<std::int64_t>(reply, 1)) return *error;
        return AsyncResult<std::int64_t>::success(countAt(reply, 0));
    };
}

ReplyAdapter<std::string> DaemonReplyAdapters::text() {
    return [](IpcArguments reply) {
        std::string text;
        // This reply form has no error slot, and a first argument that is not text also gives the
        // empty text.
        if (!reply.empty()) {
            if (std::string* value = reply[0].asText()) text = std::move(*value);
        }
        return AsyncResult<std::string>::success(std::move(text));
    };
}

ReplyAdapter<bool> DaemonReplyAdapters::flagOnly() {
    // Any arguments after the flag are ignored, including an error object.
    return [](IpcArguments reply) { return AsyncResult<bool>::success(flagAt(reply, 0)); };
}

ReplyAdapter<AppPendingCallTracker::ActivityQueryResult> DaemonReplyAdapters::activityQuery() {
    using Result = AppPendingCallTracker::ActivityQueryResult;
    return [](IpcArguments reply) {
        if (auto error = replyError<Result>(reply, 2)) return *error;
        auto data = dataAt(reply, 0);
        // A missing page fails with connectionFailed and the reason "No data returned".
        if (!data) return failed<Result>(DaemonError::connectionFailed("No data returned"));
        return AsyncResult<Result>::success(Result{std::move(*data), countAt(reply, 1)});
    };
}

ReplyAdapter<std::int64_t> DaemonReplyAdapters::migration() {
    return [](IpcArguments reply) {
        if (auto error = replyError<std::int64_t>(reply, 2)) return *error;
        // Because the error check comes first, (false, 3, error) fails with that error, while
        // (false, 3, none) fails with ruleUpdateFailed. A lone (true) gives the count 0.
        if (!flagAt(reply, 0)) return failed<std::int64_t>(DaemonError::ruleUpdateFailed("Migration failed"));
        return AsyncResult<std::int64_t>::success(countAt(reply, 1));
    };
}

} // namespace pellmark
