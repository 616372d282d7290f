// Alerts: the connection's live alert subscription, the detail of one
// occurrence, and the suppressions of a process identity. The logic is the
// alert store's and the alert stream's; these requests parse identifiers
// and answer.
#include "daemon/AppDaemonHandler.hpp"
#include "daemon/RequestArguments.hpp"

namespace pellmark {

namespace {

// Turns a malformed occurrence ID into an invalid-argument DaemonError, thrown inside the request
// lambdas below.
UUID occurrenceIDFrom(const std::string& text) {
    const auto id = parseUUIDArgument(text);
    if (!id) throw DaemonError::invalidArgument("Invalid alert occurrence ID");
    return *id;
}

} // namespace

// Both accessors throw a connection-failed DaemonError when the dependency is absent, so callers
// need no null check of their own.
AlertDetailFetching& AppDaemonHandler::alertDetails() const {
    if (!dependencies_.alertDetails) throw DaemonError::connectionFailed("Alerts are unavailable");
    return *dependencies_.alertDetails;
}

AlertSuppressionManaging& AppDaemonHandler::alertSuppressions() const {
    if (!dependencies_.alertSuppressions) throw DaemonError::connectionFailed("Alerts are unavailable");
    return *dependencies_.alertSuppressions;
}

void AppDaemonHandler::subscribeToAlerts(BoolErrorReply reply) {
    // The proxy and the subscription state are read under the lock, then the stream is called
    // without holding it.
    std::optional<RemoteProxy> proxy;
    bool subscribed = false;
    {
        std::lock_guard lock(mutex_);
        proxy = appStreamProxy_;
        subscribed = alertSubscriberId_.has_value();
    }
    if (!proxy || !dependencies_.alertStream) {
        logger_.error("subscribeToAlerts called before app stream proxy was available");
        reply(false, std::nullopt);
        return;
    }
    // A second subscribe while already subscribed answers true and keeps the existing subscription
    // instead of adding another.
    if (subscribed) {
        reply(true, std::nullopt);
        return;
    }
    // Answered on the connection's queue, one message at a time, so no other
    // subscription of this connection runs meanwhile; only a teardown can.
    const UUID id = dependencies_.alertStream->subscribe(*proxy);
    bool tornDown = false;
    {
        std::lock_guard lock(mutex_);
        // A proxy cleared while subscribe ran means the connection was torn down; the new
        // subscription is then undone at once, since nothing else would end it.
        tornDown = !appStreamProxy_.has_value();
        if (!tornDown) alertSubscriberId_ = id;
    }
    if (tornDown) {
        dependencies_.alertStream->unsubscribe(id);
        reply(false, std::nullopt);
        return;
    }
    logger_.info("subscribeToAlerts: subscribed, id: {}", id.uuidString());
    reply(true, std::nullopt);
}

void AppDaemonHandler::unsubscribeFromAlerts(BoolErrorReply reply) {
    std::optional<UUID> id;
    {
        std::lock_guard lock(mutex_);
        // The ID is taken and cleared under the lock, so only one of two concurrent unsubscribes
        // ends the subscription and the other answers false.
        id = std::exchange(alertSubscriberId_, std::nullopt);
    }
    // Unsubscribing without a subscription answers false, with no error attached.
    if (!id || !dependencies_.alertStream) {
        reply(false, std::nullopt);
        return;
    }
    dependencies_.alertStream->unsubscribe(*id);
    reply(true, std::nullopt);
}

void AppDaemonHandler::getAlertDetail(std::string occurrenceID, DataReply reply) {
    // The ID text is parsed inside the task, so a malformed ID reaches the application through the
    // reply rather than being thrown at the caller.
    startTask([this, text = std::move(occurrenceID), reply = std::move(reply)] {
        performRequest(
            [&]() -> std::optional<Bytes> {
                const UUID id = occurrenceIDFrom(text);
                const auto detail = alertDetails().alertDetail(id);
                // An unknown occurrence is not an error: the reply carries no data.
                if (!detail) {
                    logger_.debug("getAlertDetail: no occurrence found for id {}", text);
                    return std::nullopt;
                }
                return encodeReply(*detail);
            },
            reply);
    });
}

void AppDaemonHandler::getAlertSuppressions(std::string occurrenceID, DataReply reply) {
    startTask([this, text = std::move(occurrenceID), reply = std::move(reply)] {
        performRequest(
            [&] {
                const UUID id = occurrenceIDFrom(text);
                // An empty suppression list is still encoded and returned as data.
                return std::optional<Bytes>(encodeReply(alertSuppressions().suppressions(id)));
            },
            reply);
    });
}

void AppDaemonHandler::createAlertSuppression(std::string occurrenceID, std::string scope, DataReply reply) {
    startTask([this, text = std::move(occurrenceID), scope = std::move(scope), reply = std::move(reply)] {
        performRequest(
            [&] {
                const UUID id = occurrenceIDFrom(text);
                // The scope arrives as its raw string; an unrecognised value is refused before the
                // store is touched.
                const auto parsed = enumFromRaw<AlertSuppressionScope>(scope);
                if (!parsed) throw DaemonError::invalidArgument("Invalid alert suppression scope");
                return std::optional<Bytes>(encodeReply(alertSuppressions().createSuppression(id, *parsed)));
            },
            reply);
    });
}

void AppDaemonHandler::deleteAlertSuppression(std::string suppressionID, BoolErrorReply reply) {
    startTask([this, text = std::move(suppressionID), reply = std::move(reply)] {
        performBoolRequest(
            [&] {
                const auto id = parseUUIDArgument(text);
                if (!id) throw DaemonError::invalidArgument("Invalid alert suppression ID");
                // Deleting an ID that matches no suppression is answered as an invalid argument,
                // not as success.
                if (!alertSuppressions().deleteSuppression(*id)) {
                    throw DaemonError::invalidArgument("Unknown alert suppression ID");
                }
            },
            reply);
    });
}

} // namespace pellmark
