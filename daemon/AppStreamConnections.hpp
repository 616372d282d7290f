// The request service's view of the daemon's live streams, over the
// dispatchers the start-up builds: a connection's stream proxy is handed to
// them as an AppStreamProtocol that sends over it.
#pragma once

#include <memory>

#include "daemon/AppStreamSubscriptions.hpp"
#include "daemon/alerts/AlertDeliveryDispatcher.hpp"
#include "daemon/stream/ActivityStreamDispatcher.hpp"

namespace pellmark {

class ActivityStreamConnections final : public ActivitySubscriptions {
public:
    explicit ActivityStreamConnections(std::shared_ptr<ActivityStreamDispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    UUID subscribe(ActivityFilter filter, RemoteProxy appProxy) override;
    void unsubscribe(const UUID& id) override { dispatcher_->unsubscribe(id); }
    void pause(const UUID& id) override { dispatcher_->pause(id); }
    void resume(const UUID& id) override { dispatcher_->resume(id); }

private:
    const std::shared_ptr<ActivityStreamDispatcher> dispatcher_;
};

class AlertStreamConnections final : public AlertSubscriptions {
public:
    explicit AlertStreamConnections(std::shared_ptr<AlertDeliveryDispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    UUID subscribe(RemoteProxy appProxy) override;
    void unsubscribe(const UUID& id) override { dispatcher_->unsubscribe(id); }

private:
    const std::shared_ptr<AlertDeliveryDispatcher> dispatcher_;
};

} // namespace pellmark
