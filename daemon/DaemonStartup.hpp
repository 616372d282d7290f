// The daemon's start-up: every long-lived service built in one place, in
// the order it starts, and handed to the services that use it. Each step
// runs after the previous one, on the start-up queue; what a step keeps for
// the shutdown goes into its slot the moment it exists.
//
//   decision cache -> database and stores (fatal when it fails) ->
//   statistics batcher (5 s) -> maintenance scheduler (900 s) ->
//   observed-application batcher (5 s, seeded with the stored profiles) ->
//   live activity stream (0.5 s batches, consumer started) -> alert store
//   and live alert dispatcher -> activity persistence batcher (250 ms,
//   classifying into alerts) -> the two background tasks ->
//   health monitor (heartbeat 2 s) -> rule push -> both listeners (fatal
//   when they cannot be made) ->
//   extension listener resumed, "extensionListenerReady" posted,
//   application listener resumed -> one maintenance cycle.
//
// The start-up pushes no rules: an extension receives its rule set when it
// registers its health endpoint, and the notification tells one that is
// already running to register again.
#pragma once

#include <memory>
#include <optional>

#include "daemon/DaemonEnvironment.hpp"
#include "daemon/DaemonQueues.hpp"
#include "daemon/DaemonSlots.hpp"
#include "daemon/Repositories.hpp"
#include "daemon/webhooks/CurlAlertWebhookHTTPClient.hpp"

namespace pellmark {

class ActivityPersistenceBatcher;
class ActivityStreamDispatcher;
class AlertDeliveryDispatcher;
class AlertDelivering;
class AlertRepository;
class AlertWebhookDeliveryWorker;
class AppConnectionHandlerFactory;
class DecisionCache;
class ExtensionHealthMonitor;
class ObservedAppBatcher;
class RulePush;
class StatsBatcher;
struct DaemonXPCDelegateConfiguration;

class DaemonStartup {
public:
    // Intervals the start-up gives its services.
    static constexpr std::int64_t decisionCacheCapacity = 10000;
    static constexpr double statsFlushSeconds = 5;
    static constexpr std::chrono::seconds maintenanceInterval{900};
    static constexpr double observedAppFlushSeconds = 5;
    static constexpr double persistenceFlushSeconds = 0.25;
    static constexpr std::chrono::seconds heartbeatInterval{2};

    // The queues and the slots must outlive the daemon's services.
    DaemonStartup(DaemonEnvironment environment, DaemonQueues& queues, DaemonSlots& slots);

    // Every step, in order, on the calling thread. A database that cannot
    // be opened, or listeners that cannot be made, end the process with
    // status 1.
    void run();

private:
    std::optional<Repositories> openRepositories();
    std::shared_ptr<StatsBatcher> startStatsBatcher(const std::shared_ptr<DatabaseManager>& databaseManager);
    std::shared_ptr<DatabaseMaintenanceScheduler> startMaintenanceScheduler(const Repositories& repositories);
    std::shared_ptr<ObservedAppBatcher> startObservedAppBatcher(const Repositories& repositories);
    // The live activity stream (consumer started), the alert store and the
    // deliverers of new alert occurrences.
    struct Alerting {
        std::shared_ptr<ActivityStreamDispatcher> activityStream;
        std::shared_ptr<AlertRepository> alerts;
        std::shared_ptr<AlertDeliveryDispatcher> dispatcher;
        std::shared_ptr<AlertDelivering> fanout;
    };
    Alerting startAlerting(const std::shared_ptr<DatabaseManager>& databaseManager);
    CurlAlertWebhookHTTPClient::Options webhookClientOptions() const;
    void startWebhookWorker(std::shared_ptr<AlertWebhookDeliveryWorker> worker);
    std::shared_ptr<ActivityPersistenceBatcher> startPersistenceBatcher(const Repositories& repositories,
                                                                        const Alerting& alerting);
    void startBackgroundTasks(const Repositories& repositories);
    std::shared_ptr<ExtensionHealthMonitor> makeHealthMonitor();
    std::shared_ptr<RulePush> makeRulePush(const Repositories& repositories,
                                           std::shared_ptr<ExtensionHealthMonitor> healthMonitor);
    std::shared_ptr<AppConnectionHandlerFactory> makeAppHandlers(const Repositories& repositories,
                                                                 std::shared_ptr<StatsBatcher> statsBatcher,
                                                                 const Alerting& alerting,
                                                                 std::shared_ptr<ExtensionHealthMonitor> healthMonitor,
                                                                 std::shared_ptr<RulePush> rulePush,
                                                                 std::weak_ptr<ActivityPersistenceBatcher> persistence);
    // False when they cannot be made; the process then ends with status 1.
    bool setUpListeners(const DaemonXPCDelegateConfiguration& configuration);
    void resumeListeners();
    void startMaintenanceCycle(std::shared_ptr<DatabaseMaintenanceScheduler> scheduler);

    SleepFunction sleep() const;

    const DaemonEnvironment environment_;
    DaemonQueues& queues_;
    DaemonSlots& slots_;
};

} // namespace pellmark
