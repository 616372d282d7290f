// The daemon's side of ExtensionDaemonProtocol: one object, exported on
// every accepted connection of the extension service. Every activity event
// the extension records arrives here in batches; each batch is decoded and
// answered on the connection's delivery queue, then processed by one run
// posted to the processing executor (ActivityBatchFanOut). The handler also
// takes the extension's health endpoint (and then starts a rule push),
// records the extension's runtime status, answers the protocol version, and
// forgets cached decisions for a file the extension reports written.
//
// A batch is answered once it is in the database: true then means it would
// survive the daemon being killed, which is what the extension may rely
// on. Undecodable data is answered false at once; a batch that could not
// be stored is answered false. Streaming and counting go on either way and
// their failures stay in the daemon's log. The processing executor is serial, so
// batches are processed one at a time in the order they were answered.
//
// No state of its own after construction; every collaborator protects
// itself, so the handler needs no lock. Every operation with a reply
// replies exactly once on every path and nothing is thrown to the IPC layer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/model/AlertDelivering.hpp"
#include "core/model/CacheProtocol.hpp"
#include "daemon/ActivityBatchFanOut.hpp"
#include "daemon/ActivityStreamDispatching.hpp"
#include "daemon/ExtensionHealthMonitor.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/ActivityRepositoryProtocol.hpp"
#include "daemon/database/AlertClassifying.hpp"
#include "daemon/database/ObservedAppBatcher.hpp"
#include "daemon/database/StatsBatcher.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"

namespace pellmark {

struct ExtensionDaemonHandlerDependencies {
    std::shared_ptr<CacheProtocol> cache;
    std::shared_ptr<ExtensionHealthMonitor> healthMonitor;
    std::shared_ptr<ActivityStreamDispatching> activityDispatcher;
    // Used only without a persistence batcher, as are the next two.
    std::shared_ptr<ActivityRepositoryProtocol> activityRepository;
    std::shared_ptr<ActivityPersistenceBatcher> activityPersistenceBatcher; // may be null
    std::shared_ptr<AlertClassifying> alertClassifier;                       // may be null
    std::shared_ptr<AlertDelivering> alertDeliverer;                         // may be null
    std::shared_ptr<StatsBatcher> statsBatcher;
    std::shared_ptr<ObservedAppBatcher> observedAppBatcher;
    // Run after every accepted registration (the daemon's rule push); must
    // return at once, from any thread.
    std::function<void()> onExtensionRegistered;
};

class ExtensionDaemonHandler final : public ExtensionDaemonProtocol {
public:
    using Dependencies = ExtensionDaemonHandlerDependencies;

    // Batch runs go to `processing`, a serial executor that must outlive
    // every run posted to it.
    ExtensionDaemonHandler(Dependencies dependencies, Executor& processing);

    void notifyFileWrite(std::string path) override;
    void registerExtension(IpcEndpoint healthEndpoint, BoolReply reply) override;
    void recordActivityBatch(Bytes eventData, BoolReply reply) override;
    void reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) override;
    void getProtocolVersion(VersionReply reply) override;

    // From now on every batch is answered false and goes nowhere; the
    // batches taken before still finish. For the shutdown.
    void stopAcceptingBatches();

private:
    const std::shared_ptr<CacheProtocol> cache_;
    const std::shared_ptr<ExtensionHealthMonitor> healthMonitor_;
    const std::function<void()> onExtensionRegistered_;
    // Shared with the runs, which may outlive a call.
    const std::shared_ptr<const ActivityBatchFanOut> fanOut_;
    Executor& processing_;
    std::atomic<bool> acceptingBatches_{true};
};

} // namespace pellmark
