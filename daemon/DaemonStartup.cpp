/*
 * Builds the daemon's services one after another in run. Each helper creates one service, stores
 * it (and the stop_source of any periodic loop it starts) in its DaemonSlots entry at once, and
 * returns it so later steps can wire it in. The database manager and the Alerting bundle feed the
 * batchers, the rule push and the application handler factory, and all of them are gathered in one
 * delegate configuration that setUpListeners hands to the listener setup. Only two failures stop
 * run early, via exitProcess(1): opening the database and making the listeners; every other
 * failure is logged and start-up goes on.
 */
#include "daemon/DaemonStartup.hpp"

#include "core/model/PellmarkConstants.hpp"
#include "daemon/DaemonLog.hpp"
#include "daemon/AppDaemonHandlerFactory.hpp"
#include "daemon/AppStreamConnections.hpp"
#include "daemon/DaemonListeners.hpp"
#include "daemon/ExtensionDaemonDelegate.hpp"
#include "daemon/EffectivePolicyBuilder.hpp"
#include "daemon/ExtensionHealthMonitor.hpp"
#include "daemon/ExtensionPeerRequirement.hpp"
#include "daemon/RulePush.hpp"
#include "daemon/StartupBackgroundTasks.hpp"
#include "daemon/alerts/AlertFanoutDeliverer.hpp"
#include "daemon/webhooks/AlertWebhookDeliveryWorker.hpp"
#include "daemon/cache/DecisionCache.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {

DaemonStartup::DaemonStartup(DaemonEnvironment environment, DaemonQueues& queues, DaemonSlots& slots)
    : environment_(std::move(environment)), queues_(queues), slots_(slots) {}

// Wraps the environment's sleeper as the SleepFunction the periodic loops take; each loop that is
// started calls this once.
SleepFunction DaemonStartup::sleep() const { return sleepFunction(environment_.sleeper); }

void DaemonStartup::run() {
    daemonLog().info("Daemon starting...");
    // Built first but used only through the delegate configuration, with capacity
    // decisionCacheCapacity (10000).
    auto cache = std::make_shared<DecisionCache>(decisionCacheCapacity);

    auto repositories = openRepositories();
    // Nothing past this point is built or slotted, so the databaseManager and statsBatcher slots
    // stay empty and the shutdown skips its final flushes.
    if (!repositories) return; // the process is ending
    // Slotted before any batcher, so that once the stats batcher exists too, the shutdown's final
    // stats flush has a database to write to.
    slots_.databaseManager.set(repositories->databaseManager);

    auto statsBatcher = startStatsBatcher(repositories->databaseManager);
    auto scheduler = startMaintenanceScheduler(*repositories);
    auto observedAppBatcher = startObservedAppBatcher(*repositories);
    // Alerting must exist before the persistence batcher, which takes its alert store and fanout
    // deliverer.
    const Alerting alerting = startAlerting(repositories->databaseManager);
    auto persistenceBatcher = startPersistenceBatcher(*repositories, alerting);
    // The background tasks are only posted, not awaited: they run on their own queues while
    // start-up goes on.
    startBackgroundTasks(*repositories);

    auto healthMonitor = makeHealthMonitor();
    // Slotted before the rule push is built, so a shutdown that arrives in between still shuts the
    // monitor down.
    slots_.healthMonitor.set(healthMonitor);
    auto rulePush = makeRulePush(*repositories, healthMonitor);
    slots_.rulePush.set(rulePush);

    DaemonXPCDelegateConfiguration configuration;
    configuration.cache = cache;
    configuration.repos = *repositories;
    configuration.batcher = statsBatcher;
    configuration.appBatcher = observedAppBatcher;
    configuration.persistenceBatcher = persistenceBatcher;
    configuration.activityDispatcher = alerting.activityStream;
    configuration.activityStream = alerting.activityStream;
    configuration.alertDeliverer = alerting.fanout;
    configuration.alertRepository = alerting.alerts;
    configuration.alertDispatcher = alerting.dispatcher;
    configuration.healthMonitor = healthMonitor;
    // The configuration holds the rule push only weakly and so does not keep it alive; once it is
    // gone, a request to push rules does nothing.
    configuration.pushRulesToAllExtensions = [weak = std::weak_ptr<RulePush>(rulePush)] {
        if (const auto push = weak.lock()) push->run();
    };
    // The persistence batcher becomes a weak_ptr at the parameter, so the handlers never extend
    // its lifetime.
    configuration.appHandlers = makeAppHandlers(*repositories, statsBatcher, alerting, healthMonitor, rulePush,
                                               persistenceBatcher);
    // The listeners accept nothing until resumeListeners; on failure exitProcess(1) has already
    // been called.
    if (!setUpListeners(configuration)) return; // the process is ending
    resumeListeners();

    // The single start-up maintenance cycle is queued only once both listeners are serving.
    startMaintenanceCycle(scheduler);
    daemonLog().info("Daemon started with both XPC listeners");
}

// Only a failure in the database manager's constructor is fatal; on success the repositories are
// built over that manager, the validator and the bundle opener.
std::optional<Repositories> DaemonStartup::openRepositories() {
    std::shared_ptr<DatabaseManager> databaseManager;
    try {
        databaseManager = std::make_shared<DatabaseManager>(environment_.databasePath);
    } catch (const std::exception& error) {
        daemonLog().error("Failed to initialize database: {}", error.what());
        daemonLog().fault("Daemon cannot start without a persistent database");
        // The return after exitProcess lets run stop on its own wherever exitProcess hands control
        // back.
        environment_.exitProcess(1);
        return std::nullopt;
    }
    daemonLog().info("Database initialized at: {}", environment_.databasePath);
    auto validator = std::shared_ptr<const SignatureValidator>(
        new SignatureValidator(*environment_.codeSigning, *environment_.bundles),
        // The validator refers to the signing layer and the bundle opener;
        // keep both alive with it.
        [signing = environment_.codeSigning, bundles = environment_.bundles](const SignatureValidator* validator) {
            delete validator;
        });
    return Repositories::over(std::move(databaseManager), std::move(validator), environment_.bundles);
}

std::shared_ptr<StatsBatcher> DaemonStartup::startStatsBatcher(
    const std::shared_ptr<DatabaseManager>& databaseManager) {
    // The batcher is slotted before its loop starts; the shutdown flushes it only when both this
    // slot and the database slot are filled.
    auto batcher = std::make_shared<StatsBatcher>();
    slots_.statsBatcher.set(batcher);
    // The returned stop_source is what the shutdown uses to stop the loop; periodic flushes run on
    // the stats queue, the same queue the shutdown's final flush is posted to, so the two never
    // overlap.
    slots_.statsFlushTask.set(batcher->startPeriodicFlush(databaseManager, *queues_.stats, sleep(), statsFlushSeconds));
    daemonLog().info("StatsBatcher started with 5-second flush interval");
    return batcher;
}

std::shared_ptr<DatabaseMaintenanceScheduler> DaemonStartup::startMaintenanceScheduler(
    const Repositories& repositories) {
    // All three share the one database manager opened in openRepositories.
    auto scheduler = std::make_shared<DatabaseMaintenanceScheduler>(repositories.activity, repositories.settings,
                                                                    repositories.databaseManager);
    slots_.maintenanceScheduler.set(scheduler);
    // Periodic cycles run every 900 s on the maintenance queue, the same queue
    // startMaintenanceCycle posts its single start-up cycle to.
    slots_.maintenanceTask.set(scheduler->start(*queues_.maintenance, maintenanceInterval, environment_.sleeper));
    daemonLog().info("DatabaseMaintenanceScheduler started with 15-minute interval");
    return scheduler;
}

std::shared_ptr<ObservedAppBatcher> DaemonStartup::startObservedAppBatcher(const Repositories& repositories) {
    auto batcher = std::make_shared<ObservedAppBatcher>(repositories.profiles, repositories.databaseManager);
    slots_.observedAppBatcher.set(batcher);
    // A failed seed is only logged: the batcher still starts, just without the known identities.
    try {
        const auto profiles = repositories.profiles->fetchAll();
        batcher->seedKnownIdentities(profiles);
        daemonLog().info("ObservedAppBatcher seeded with {} known identities", profiles.size());
    } catch (const std::exception& error) {
        daemonLog().error("ObservedAppBatcher seed failed: {}", error.what());
    }
    // Started after the seed has finished, so even the first periodic flush already knows the
    // stored profiles.
    slots_.observedAppFlushTask.set(batcher->startPeriodicFlush(*queues_.observedApps, sleep(), observedAppFlushSeconds));
    daemonLog().info("ObservedAppBatcher started with 5-second flush interval");
    return batcher;
}

DaemonStartup::Alerting DaemonStartup::startAlerting(const std::shared_ptr<DatabaseManager>& databaseManager) {
    Alerting alerting;
    // Started before any listener resumes: batches that arrive first wait
    // in its queue, in order.
    alerting.activityStream = ActivityStreamDispatcher::create(*queues_.activityStream, sleep());
    alerting.activityStream->startConsumer();
    slots_.activityStream.set(alerting.activityStream);
    daemonLog().info("ActivityStreamDispatcher started with channel consumer");

    // The alert store and the webhook store below share the same database manager as everything
    // else.
    alerting.alerts = std::make_shared<AlertRepository>(databaseManager);
    slots_.alertRepository.set(alerting.alerts);
    alerting.dispatcher = std::make_shared<AlertDeliveryDispatcher>();
    slots_.alertDispatcher.set(alerting.dispatcher);
    daemonLog().info("AlertDeliveryDispatcher initialized");
    auto webhooks = std::make_shared<AlertWebhookRepository>(databaseManager);
    // Live sends of a batch first, then its webhook deliveries are queued.
    alerting.fanout = std::make_shared<AlertFanoutDeliverer>(
        std::vector<std::shared_ptr<AlertDelivering>>{alerting.dispatcher, webhooks});
    // The worker shares the webhook store with the fanout, which queues deliveries into it, and
    // the alert store; its passes send what is due over the curl client.
    startWebhookWorker(std::make_shared<AlertWebhookDeliveryWorker>(
        webhooks, alerting.alerts, std::make_shared<CurlAlertWebhookHTTPClient>(webhookClientOptions())));
    return alerting;
}

// Only the certificate authority file comes from the environment; every other option keeps its
// default.
CurlAlertWebhookHTTPClient::Options DaemonStartup::webhookClientOptions() const {
    CurlAlertWebhookHTTPClient::Options options;
    options.certificateAuthorityFile = environment_.webhookCertificateAuthorityFile;
    return options;
}

// A pass every 15 s on the worker's own queue, each one after the previous
// has ended; a failed pass is dropped and the next one tries again.
void DaemonStartup::startWebhookWorker(std::shared_ptr<AlertWebhookDeliveryWorker> worker) {
    daemonLog().info("Alert webhook delivery worker started");
    // The pass ignores its stop token and leaves stopping to the loop; it reports completion with
    // nullptr whether deliverDue returned or threw a std::exception.
    FlushFunction pass = [worker = std::move(worker)](std::stop_token, AsyncCompletion done) {
        try {
            worker->deliverDue(AlertWebhookDeliveryWorker::passLimit);
        } catch (const std::exception&) {
            // the due list could not be read; the next pass reads again
        }
        done(nullptr);
    };
    // This stop_source is the webhookWorkerTask the shutdown's cancelPeriodicWork stops.
    slots_.webhookWorkerTask.set(
        periodicFlushLoop(*queues_.webhooks, AlertWebhookDeliveryWorker::passInterval, sleep(), std::move(pass)));
}

std::shared_ptr<ActivityPersistenceBatcher> DaemonStartup::startPersistenceBatcher(const Repositories& repositories,
                                                                                   const Alerting& alerting) {
    // It gets the activity store plus the alert store and fanout deliverer built in startAlerting,
    // which is why Alerting is started first.
    auto batcher =
        std::make_shared<ActivityPersistenceBatcher>(repositories.activity, alerting.alerts, alerting.fanout);
    slots_.persistenceBatcher.set(batcher);
    // persistenceFlushSeconds is 0.25, one flush every 250 ms on the persistence queue, where the
    // shutdown also posts its final storeAccepted.
    slots_.persistenceFlushTask.set(
        batcher->startPeriodicFlush(*queues_.persistence, sleep(), persistenceFlushSeconds));
    daemonLog().info("ActivityPersistenceBatcher started with 250ms flush interval");
    return batcher;
}

void DaemonStartup::startBackgroundTasks(const Repositories& repositories) {
    // Both tasks capture copies of what they use, so they do not refer back to this object after
    // run returns.
    queues_.profileTasks->post([repositories, bundles = environment_.bundles] {
        runStartupBackgroundTasks(repositories, *bundles);
    });
    queues_.packAudit->post([repositories] { auditStoredPacksAtStartup(repositories); });
}

std::shared_ptr<ExtensionHealthMonitor> DaemonStartup::makeHealthMonitor() {
    ExtensionHealthMonitor::Options options;
    options.heartbeatInterval = heartbeatInterval;
    // The extension requirement is derived from the environment's code-signing layer.
    options.extensionRequirement = extensionPeerRequirement(environment_.codeSigning);
    EventLoop& loop = *environment_.loop;
    // The connection factory holds the event loop by reference, so the loop must outlive the
    // monitor.
    return ExtensionHealthMonitor::create(
        [&loop](IpcEndpoint endpoint) { return IpcConnection::toEndpoint(loop, std::move(endpoint)); },
        *queues_.heartbeat, environment_.sleeper, options);
}

std::shared_ptr<RulePush> DaemonStartup::makeRulePush(const Repositories& repositories,
                                                      std::shared_ptr<ExtensionHealthMonitor> healthMonitor) {
    // The extension enforces every stored pack, whoever's home it targets.
    auto rules = [builder = EffectivePolicyBuilder(repositories.pathRules, repositories.appliedProtectionPacks)] {
        std::vector<Rule> ruleSet;
        for (auto& entry : builder.build(std::nullopt)) ruleSet.push_back(std::move(entry.rule));
        return ruleSet;
    };
    return RulePush::create(std::move(rules), repositories.settings, std::move(healthMonitor), *queues_.rulePush,
                            environment_.sleeper);
}

std::shared_ptr<AppConnectionHandlerFactory> DaemonStartup::makeAppHandlers(
    const Repositories& repositories, std::shared_ptr<StatsBatcher> statsBatcher, const Alerting& alerting,
    std::shared_ptr<ExtensionHealthMonitor> healthMonitor, std::shared_ptr<RulePush> rulePush,
    std::weak_ptr<ActivityPersistenceBatcher> persistence) {
    AppDaemonHandler::Dependencies dependencies;
    dependencies.repos = repositories;
    dependencies.statsBatcher = std::move(statsBatcher);
    // A second validator, separate from the one inside the repositories and built the same way.
    dependencies.signatures = std::shared_ptr<const SignatureValidator>(
        new SignatureValidator(*environment_.codeSigning, *environment_.bundles),
        // It refers to both; they live as long as it does.
        [signing = environment_.codeSigning, bundles = environment_.bundles](const SignatureValidator* validator) {
            delete validator;
        });
    dependencies.bundles = environment_.bundles;
    dependencies.activityStream = std::make_shared<ActivityStreamConnections>(alerting.activityStream);
    dependencies.alertStream = std::make_shared<AlertStreamConnections>(alerting.dispatcher);
    dependencies.alertDetails = alerting.alerts;
    dependencies.alertSuppressions = alerting.alerts;
    // Also holds the rule push weakly; when it is gone, done is still called at once so the
    // waiting request completes.
    dependencies.onRulesChanged = [weak = std::weak_ptr<RulePush>(rulePush)](AppDaemonHandler::Task done) {
        if (const auto push = weak.lock()) {
            push->run(std::move(done));
        } else {
            done();
        }
    };
    // On the request's own thread: it waits at most for a flush already
    // writing on the persistence queue, never for that queue to be free.
    dependencies.storeAcceptedActivity = [persistence = std::move(persistence)] {
        if (const auto batcher = persistence.lock()) batcher->storeAccepted();
    };
    DaemonSlots& slots = slots_;
    // Reads the slot on every call, so before the listener setup has stored the extension
    // delegate, or while it holds null, the extension counts as not connected.
    dependencies.checkExtensionConnected = [&slots] {
        const auto delegate = slots.extensionDelegate.get();
        return delegate && *delegate && (*delegate)->connectionCount() > 0;
    };
    // These three callbacks hold the health monitor strongly, for as long as the handlers live.
    dependencies.syncStatus = [healthMonitor] { return healthMonitor->syncStatus(); };
    dependencies.runtimeStatus = [healthMonitor] { return healthMonitor->runtimeStatus(); };
    dependencies.requestRuntimeRefresh = [healthMonitor] { return healthMonitor->requestEndpointSecurityRetry(); };
    // Each request runs on a queue of its own, so requests of one
    // connection and of several run beside each other on the loop.
    EventLoop& loop = environment_.requestLoop ? *environment_.requestLoop : *environment_.loop;
    dependencies.startTask = [&loop](AppDaemonHandler::Task task) {
        // The posted task captures its own queue, which keeps the queue alive until the task has
        // run.
        std::shared_ptr<Executor> queue = loop.makeQueue();
        queue->post([queue, task = std::move(task)] { task(); });
    };
    return std::make_shared<AppDaemonHandlerFactory>(std::move(dependencies));
}

bool DaemonStartup::setUpListeners(const DaemonXPCDelegateConfiguration& configuration) {
    try {
        // Given the batchProcessing queue, which the shutdown drains after stopping the
        // extension's batches, and the slots, from which resumeListeners reads the listeners back.
        setUpXPCListeners(configuration, environment_, *queues_.batchProcessing, slots_);
        return true;
    } catch (const std::exception& error) {
        // A socket another daemon still serves, or a runtime folder that
        // cannot be made: without its listeners the daemon would run on,
        // reachable by nobody, while the service manager thinks it serves.
        daemonLog().error("Failed to start the XPC listeners: {}", error.what());
        daemonLog().fault("Daemon cannot serve without its XPC listeners");
        environment_.exitProcess(1);
        return false;
    }
}

void DaemonStartup::resumeListeners() {
    // The extension listener is resumed before the notification is posted, so an already running
    // extension that registers again on the notification finds it accepting; an absent listener is
    // skipped.
    if (const auto listener = slots_.extensionListener.get()) (*listener)->resume();
    try {
        // A failed post is logged, not fatal: the listeners stay up.
        environment_.notifications->post(PellmarkConstants::daemonExtensionListenerReadyNotification);
    } catch (const std::exception& error) {
        daemonLog().error("Cannot announce the extension listener: {}", error.what());
    }
    daemonLog().info("Extension XPC listener started");
    // The application listener is resumed only after the extension side is announced.
    if (const auto listener = slots_.applicationListener.get()) (*listener)->resume();
    daemonLog().info("App XPC listener started on service: {}", XPCServiceIdentifiers::daemon);
    // announceReady is optional and runs only after both listeners have been resumed.
    if (environment_.announceReady) environment_.announceReady();
}

void DaemonStartup::startMaintenanceCycle(std::shared_ptr<DatabaseMaintenanceScheduler> scheduler) {
    // Its own stop_source, slotted before the post, lets the shutdown cancel the cycle while it
    // still waits in the maintenance queue; runCycle gets no token, so a stop requested after the
    // check does not interrupt a running cycle.
    std::stop_source task;
    slots_.startupMaintenanceTask.set(task);
    queues_.maintenance->post([scheduler = std::move(scheduler), stop = task.get_token()] {
        if (stop.stop_requested()) return;
        try {
            scheduler->runCycle(DatabaseMaintenanceScheduler::MaintenanceTrigger::startup);
        } catch (const std::exception&) {
            // The scheduler logs its own failures; the next cycle tries again.
        }
    });
}

} // namespace pellmark
