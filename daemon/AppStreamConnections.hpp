// The request service's view of the daemon's live streams and alert store,
// over the objects the start-up builds: a connection's stream proxy is
// handed to the activity and alert dispatchers as an AppStreamProtocol that
// sends over it.
#pragma once

#include <memory>

#include "daemon/AlertStore.hpp"
#include "daemon/AppStreamSubscriptions.hpp"
#include "daemon/alerts/AlertDeliveryDispatcher.hpp"
#include "daemon/alerts/AlertRepository.hpp"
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

class AlertRepositoryStore final : public AlertStore {
public:
    explicit AlertRepositoryStore(std::shared_ptr<AlertRepository> repository) : repository_(std::move(repository)) {}

    std::optional<AlertDetail> alertDetail(const UUID& occurrenceID) override {
        return repository_->alertDetail(occurrenceID);
    }
    std::vector<AlertSuppression> suppressions(const UUID& occurrenceID) override {
        return repository_->suppressions(occurrenceID);
    }
    AlertSuppression createSuppression(const UUID& occurrenceID, AlertSuppressionScope scope) override {
        return repository_->createSuppression(occurrenceID, scope);
    }
    bool deleteSuppression(const UUID& id) override { return repository_->deleteSuppression(id); }

private:
    const std::shared_ptr<AlertRepository> repository_;
};

} // namespace pellmark
