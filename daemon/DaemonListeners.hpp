// The hand-over from the start-up to the listeners: the record of the
// services they pass on, and the set-up of both listeners with their
// delegates, neither of them resumed. The start-up resumes them once every
// service exists: the extension's first, then, after the listener-ready
// notification, the application's.
#pragma once

#include <functional>
#include <memory>

#include "core/model/AlertDelivering.hpp"
#include "daemon/ActivityStreamDispatching.hpp"
#include "daemon/AppConnectionHandler.hpp"
#include "daemon/DaemonEnvironment.hpp"
#include "daemon/DaemonSlots.hpp"
#include "daemon/Repositories.hpp"
#include "daemon/alerts/AlertDeliveryDispatcher.hpp"
#include "daemon/alerts/AlertRepository.hpp"
#include "daemon/cache/DecisionCache.hpp"
#include "daemon/stream/ActivityStreamDispatcher.hpp"

namespace pellmark {

class ExtensionHealthMonitor;

struct DaemonXPCDelegateConfiguration {
    std::shared_ptr<DecisionCache> cache;
    Repositories repos;
    std::shared_ptr<StatsBatcher> batcher;
    std::shared_ptr<ObservedAppBatcher> appBatcher;
    std::shared_ptr<ActivityPersistenceBatcher> persistenceBatcher;
    // The live activity stream to the applications; none until one is
    // built, and the batches then go to storage and the counters only.
    std::shared_ptr<ActivityStreamDispatching> activityDispatcher;
    // Where new alert occurrences go: the fan-out to the live dispatcher
    // and the webhook queue.
    std::shared_ptr<AlertDelivering> alertDeliverer;
    // What the request service hands each connection: the concrete stream
    // (subscribe, pause), the alert store (detail, suppressions) and the
    // live alert dispatcher (subscriptions).
    std::shared_ptr<ActivityStreamDispatcher> activityStream;
    std::shared_ptr<AlertRepository> alertRepository;
    std::shared_ptr<AlertDeliveryDispatcher> alertDispatcher;
    std::shared_ptr<ExtensionHealthMonitor> healthMonitor;
    std::function<void()> pushRulesToAllExtensions;
    // Makes the request handler of each application connection; none until
    // the request service is built, and every request is then refused.
    std::shared_ptr<AppConnectionHandlerFactory> appHandlers;
};

// Builds both delegates and listeners into their slots. The extension's
// activity batches are processed on `batchProcessing`.
void setUpXPCListeners(const DaemonXPCDelegateConfiguration& configuration, const DaemonEnvironment& environment,
                       Executor& batchProcessing, DaemonSlots& slots);

} // namespace pellmark
