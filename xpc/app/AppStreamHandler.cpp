/*
 * Implements the pushed-message callbacks. The three batch messages share one decode, log and post
 * helper, while pause and resume only log and post. Each posted task holds its own copy of the
 * closure it will call, so once posted it never reads the handler's members.
 */
#include "xpc/app/AppStreamHandler.hpp"

#include <string_view>

#include "foundation/coding/JsonCoding.hpp"
#include "core/model/PellmarkConstants.hpp"
#include "platform/log/Private.hpp"

namespace pellmark {
namespace {

const log::Logger& handlerLog() { return PellmarkConstants::logger("app-stream-handler"); }

// Decodes on the calling thread and posts the batch to the main executor;
// a batch that does not decode goes nowhere.
template <class Record>
void deliverBatch(Executor& main, const Bytes& data, const std::function<void(std::vector<Record>)>& closure,
                  std::string_view failureText, std::string_view receiptText, std::string_view unit) {
    // Decoding into a local first means a failed decode leaves nothing to post.
    std::vector<Record> records;
    try {
        // The bytes are read as JSON text in place, without a copy.
        records = json::decode<std::vector<Record>>(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const std::exception& error) {
        // The decoder's message is logged as private, and the batch is dropped with no answer to
        // the daemon.
        handlerLog().error("{}{}", failureText, log::priv(std::string_view(error.what())));
        return;
    }
    // A batch of three decoded events logs as "Received activity batch: 3 events".
    handlerLog().debug("{}{} {}", receiptText, records.size(), unit);
    // The task is mutable so that the vector it owns can be moved on into the closure rather than
    // copied.
    main.post([closure, records = std::move(records)]() mutable { closure(std::move(records)); });
}

} // namespace

AppStreamHandler::AppStreamHandler(Executor& main, Closures closures) : main_(main), closures_(std::move(closures)) {}

void AppStreamHandler::didReceiveActivityBatch(Bytes data) {
    deliverBatch(main_, data, closures_.onActivityBatch, "Failed to decode activity batch: ",
                 "Received activity batch: ", "events");
}

void AppStreamHandler::didReceivePatternBatch(Bytes data) {
    deliverBatch(main_, data, closures_.onPatternBatch, "Failed to decode pattern batch: ",
                 "Received pattern batch: ", "patterns");
}

void AppStreamHandler::didReceiveAlertBatch(Bytes data) {
    deliverBatch(main_, data, closures_.onAlertBatch, "Failed to decode alert batch: ", "Received alert batch: ",
                 "alerts");
}

void AppStreamHandler::streamPausedWithReason(std::string reason) {
    handlerLog().info("Stream paused: {}", log::priv(std::string_view(reason)));
    // The reason is moved into the task, but the closure receives a copy, because the task is not
    // mutable.
    main_.post([closure = closures_.onStreamPaused, reason = std::move(reason)] { closure(reason); });
}

void AppStreamHandler::streamResumed() {
    handlerLog().info("Stream resumed");
    main_.post([closure = closures_.onStreamResumed] { closure(); });
}

} // namespace pellmark
