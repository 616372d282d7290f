// Turn the argument list of one reply into exactly one success value or
// failure, by the shape of the reply. An error object in the reply wins
// over every other argument and fails the call as a ReplyErrorObject,
// which the connection then maps (or, from an injected proxy, passes on).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/coding/Value.hpp"
#include "foundation/concurrency/AsyncResult.hpp"
#include "core/model/DaemonError.hpp"
#include "platform/ipc/IpcArgument.hpp"
#include "xpc/app/AppPendingCallTracker.hpp"

namespace pellmark {

template <class T>
using ReplyAdapter = std::function<AsyncResult<T>(IpcArguments)>;

struct DaemonReplyAdapters {
    // (data?, error?): no data fails with `noData`.
    static ReplyAdapter<Bytes> dataRequired(DaemonError noData);
    // (data?, error?): no data is empty data.
    static ReplyAdapter<Bytes> dataOptional();
    // (flag, error?).
    static ReplyAdapter<bool> flag();
    // (flag, error?): true is empty data, false fails with `onFalse`.
    static ReplyAdapter<Bytes> flagToNothing(DaemonError onFalse);
    // (count, error?).
    static ReplyAdapter<std::int64_t> count();
    // (text?): absent is the empty text.
    static ReplyAdapter<std::string> text();
    // (flag).
    static ReplyAdapter<bool> flagOnly();
    // (data?, count, error?): no data fails whatever the count.
    static ReplyAdapter<AppPendingCallTracker::ActivityQueryResult> activityQuery();
    // (flag, count, error?): true gives the count; false without an error
    // fails with ruleUpdateFailed "Migration failed".
    static ReplyAdapter<std::int64_t> migration();
};

} // namespace pellmark
