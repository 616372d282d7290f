// The connection's live activity subscription (subscribe, unsubscribe,
// pause, resume) and the stored activity log (a page, a count, clearing).
// The log's requests first store what the daemon has accepted: an event
// taken before the application subscribed is then read, not lost between
// the stream and the history.
#include "daemon/AppDaemonHandler.hpp"
#include "daemon/RequestArguments.hpp"

namespace pellmark {

namespace {

ActivityFilter decodeFilter(const Bytes& data) {
    return decodeArgument<ActivityFilter>(data, AppDaemonHandler::maximumRecordBytes, "Activity filter");
}

} // namespace

void AppDaemonHandler::subscribeToActivity(Bytes filter, BoolErrorReply reply) {
    // The proxy as it is when the request arrives; a subscription that ends
    // after the connection was torn down is undone (see below).
    std::optional<RemoteProxy> proxy;
    std::uint64_t teardowns = 0;
    {
        std::lock_guard lock(mutex_);
        proxy = appStreamProxy_;
        teardowns = teardowns_;
    }
    startTask([this, data = std::move(filter), reply = std::move(reply), proxy = std::move(proxy), teardowns] {
        ActivityFilter decoded;
        try {
            decoded = decodeFilter(data);
        } catch (const std::exception& error) {
            logger_.error("subscribeToActivity: failed to decode filter: {}", error.what());
            reply(false, DaemonError::invalidArgument(error.what()));
            return;
        }
        if (!proxy || !dependencies_.activityStream) {
            logger_.error("subscribeToActivity: no app proxy set");
            reply(false, std::nullopt);
            return;
        }
        const UUID id = dependencies_.activityStream->subscribe(std::move(decoded), *proxy);
        std::optional<UUID> replaced;
        bool tornDown = false;
        {
            std::lock_guard lock(mutex_);
            tornDown = teardowns_ != teardowns;
            if (!tornDown) replaced = std::exchange(subscriberId_, id);
        }
        if (tornDown) {
            // The connection ended while this subscription was made: nobody
            // would ever end it.
            dependencies_.activityStream->unsubscribe(id);
            reply(false, std::nullopt);
            return;
        }
        // One subscription per connection: the new filter replaces the old
        // one, so no batch reaches the application twice.
        if (replaced) dependencies_.activityStream->unsubscribe(*replaced);
        logger_.info("subscribeToActivity: subscribed with filter, id: {}", id.uuidString());
        reply(true, std::nullopt);
    });
}

void AppDaemonHandler::withSubscriber(const char* name, void (ActivitySubscriptions::*operation)(const UUID&),
                                      bool clears, BoolErrorReply reply) {
    startTask([this, name, operation, clears, reply = std::move(reply)] {
        std::optional<UUID> id;
        {
            std::lock_guard lock(mutex_);
            id = clears ? std::exchange(subscriberId_, std::nullopt) : subscriberId_;
        }
        if (!id || !dependencies_.activityStream) {
            logger_.error("{}: not subscribed", name);
            reply(false, std::nullopt);
            return;
        }
        (dependencies_.activityStream.get()->*operation)(*id);
        logger_.info("{}: done", name);
        reply(true, std::nullopt);
    });
}

void AppDaemonHandler::unsubscribeFromActivity(BoolErrorReply reply) {
    withSubscriber("unsubscribeFromActivity", &ActivitySubscriptions::unsubscribe, true, std::move(reply));
}

void AppDaemonHandler::pauseActivityStream(BoolErrorReply reply) {
    withSubscriber("pauseActivityStream", &ActivitySubscriptions::pause, false, std::move(reply));
}

void AppDaemonHandler::resumeActivityStream(BoolErrorReply reply) {
    withSubscriber("resumeActivityStream", &ActivitySubscriptions::resume, false, std::move(reply));
}

void AppDaemonHandler::storeAcceptedActivity(const char* request) {
    if (!dependencies_.storeAcceptedActivity) return;
    try {
        dependencies_.storeAcceptedActivity();
    } catch (const std::exception& error) {
        logger_.error("{}: accepted activity not stored ({}); reading what is stored", request, error.what());
    }
}

void AppDaemonHandler::queryActivity(Bytes filter, std::int64_t limit, std::int64_t offset, PageReply reply) {
    startTask([this, data = std::move(filter), limit, offset, reply = std::move(reply)] {
        ActivityFilter decoded;
        try {
            decoded = decodeFilter(data);
        } catch (const std::exception& error) {
            logger_.error("queryActivity: failed to decode filter: {}", error.what());
            reply(std::nullopt, 0, DaemonError::invalidArgument(error.what()));
            return;
        }
        if (limit < 0 || limit > maximumPageLimit || offset < 0) {
            logger_.error("queryActivity: refused limit={} offset={}", limit, offset);
            reply(std::nullopt, 0,
                  DaemonError::invalidArgument("Limit must be 0 to " + std::to_string(maximumPageLimit) +
                                               " and offset not negative"));
            return;
        }
        storeAcceptedActivity("queryActivity");
        try {
            auto& activity = *dependencies_.repos.activity;
            const auto events = activity.query(decoded, limit, offset);
            // The total is what matches the filter, whatever the page: the
            // application pages through it.
            const std::int64_t total = activity.count(decoded);
            Bytes encoded = encodeReply(events);
            logger_.debug("queryActivity: returning {} events, total {}", events.size(), total);
            reply(std::move(encoded), total, std::nullopt);
        } catch (const std::exception& error) {
            logger_.error("queryActivity: database error: {}", error.what());
            reply(std::nullopt, 0, DaemonError::connectionFailed(error.what()));
        }
    });
}

void AppDaemonHandler::getActivityCount(Bytes filter, CountReply reply) {
    startTask([this, data = std::move(filter), reply = std::move(reply)] {
        ActivityFilter decoded;
        try {
            decoded = decodeFilter(data);
        } catch (const std::exception& error) {
            logger_.error("getActivityCount: failed to decode filter: {}", error.what());
            reply(0, DaemonError::invalidArgument(error.what()));
            return;
        }
        storeAcceptedActivity("getActivityCount");
        try {
            const std::int64_t count = dependencies_.repos.activity->count(decoded);
            logger_.debug("getActivityCount: {}", count);
            reply(count, std::nullopt);
        } catch (const std::exception& error) {
            logger_.error("getActivityCount: database error: {}", error.what());
            reply(0, DaemonError::connectionFailed(error.what()));
        }
    });
}

void AppDaemonHandler::clearActivity(BoolErrorReply reply) {
    startTask([this, reply = std::move(reply)] {
        // What was accepted before the request goes too, rather than
        // reappearing with the next flush.
        storeAcceptedActivity("clearActivity");
        performBoolRequest(
            [this] {
                dependencies_.repos.activity->pruneEvents(0, 0);
                logger_.info("clearActivity: all events deleted");
            },
            reply);
    });
}

} // namespace pellmark
