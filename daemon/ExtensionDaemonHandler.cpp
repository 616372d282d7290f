/*
 * Serves the extension's requests for the daemon. The constructor folds the storage, streaming and
 * counting collaborators into one ActivityBatchFanOut, which each posted batch run shares.
 * recordActivityBatch decodes on the caller's thread and hands the events and the reply to a run
 * on the processing executor. The other requests go straight to the health monitor or the decision
 * cache. acceptingBatches_ is the only field that changes after construction; it is atomic and is
 * only ever switched off.
 */
#include "daemon/ExtensionDaemonHandler.hpp"

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "daemon/ExtensionHandlerLog.hpp"
#include "foundation/coding/BinaryPlist.hpp"
#include "platform/log/Signposter.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {

// The fan-out takes every storage dependency here; afterwards the handler reaches them only
// through fanOut_.
ExtensionDaemonHandler::ExtensionDaemonHandler(Dependencies dependencies, Executor& processing)
    : cache_(std::move(dependencies.cache)), healthMonitor_(std::move(dependencies.healthMonitor)),
      onExtensionRegistered_(std::move(dependencies.onExtensionRegistered)),
      fanOut_(std::make_shared<const ActivityBatchFanOut>(
          ActivityBatchStorage(std::move(dependencies.activityRepository),
                               std::move(dependencies.activityPersistenceBatcher),
                               std::move(dependencies.alertClassifier), std::move(dependencies.alertDeliverer)),
          std::move(dependencies.activityDispatcher), std::move(dependencies.statsBatcher),
          std::move(dependencies.observedAppBatcher))),
      processing_(processing) {}

void ExtensionDaemonHandler::recordActivityBatch(Bytes eventData, BoolReply reply) {
    // Checked only on entry: a batch that passes just before stopAcceptingBatches is still decoded
    // and posted.
    if (!acceptingBatches_.load()) {
        // The daemon is stopping: the extension keeps nothing it was not
        // told was stored, so a refusal loses no promise.
        reply(false);
        return;
    }
    const log::SignpostID id = extensionHandlerSignposter().makeSignpostID();
    // The interval covers decoding and enqueueing only; it ends before the database work of the
    // posted run.
    const log::SignpostInterval interval = extensionHandlerSignposter().beginInterval("activity-daemon-receive", id);
    extensionHandlerSignposter().emitEvent("activity-daemon-receive-started", id, "{} bytes", eventData.size());

    std::vector<ActivityEvent> events;
    try {
        // Any exception from decoding makes the whole batch fail; nothing from it is posted.
        events = bplist::decode<std::vector<ActivityEvent>>(eventData);
    } catch (const std::exception& error) {
        extensionHandlerSignposter().emitEvent("activity-daemon-decode-failed", id, "{} bytes", eventData.size());
        // Closed on this path too, so every interval that begins also ends.
        extensionHandlerSignposter().endInterval(interval);
        extensionHandlerLog().error("Failed to decode activity batch: {}", error.what());
        reply(false);
        return;
    }
    const std::size_t count = events.size();
    extensionHandlerSignposter().emitEvent("activity-daemon-decoded", id, "{} events", count);
    // The answer waits for the database: true means the batch would
    // survive the daemon being killed now.
    processing_.post([fanOut = fanOut_, events = std::move(events), reply = std::move(reply)] {
        fanOut->process(events, [reply](bool stored) { reply(stored); });
    });
    extensionHandlerLog().debug("recordActivityBatch: processed {} events", count);
    extensionHandlerSignposter().emitEvent("activity-daemon-processing-enqueued", id, "{} events", count);
    extensionHandlerSignposter().endInterval(interval);
}

void ExtensionDaemonHandler::stopAcceptingBatches() { acceptingBatches_.store(false); }

void ExtensionDaemonHandler::registerExtension(IpcEndpoint healthEndpoint, BoolReply reply) {
    // False when the monitor is shut down or its connector throws; in both cases no endpoint is
    // kept.
    const bool registered = healthMonitor_->registerEndpoint(std::move(healthEndpoint));
    extensionHandlerLog().info("Extension health registration: {}", registered ? "success" : "failed");
    // Answered before the push callback runs, so the extension's reply does not depend on it.
    reply(registered);
    // Every registration, a repeated one too, brings the rules; the push
    // only posts its work, so the reply above never waits for it.
    if (registered && onExtensionRegistered_) onExtensionRegistered_();
}

void ExtensionDaemonHandler::reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) {
    // A raw value with no matching status gives nullopt; it is answered false and the monitor's
    // status stays as it was.
    const std::optional<ExtensionRuntimeStatus> status = enumFromRaw<ExtensionRuntimeStatus>(statusRaw);
    if (!status) {
        extensionHandlerLog().error("Invalid endpoint security status received: {}", statusRaw);
        reply(false);
        return;
    }
    healthMonitor_->updateRuntimeStatus(*status);
    reply(true);
}

void ExtensionDaemonHandler::getProtocolVersion(VersionReply reply) {
    extensionHandlerLog().debug("getProtocolVersion called, returning: {}", XPCServiceIdentifiers::protocolVersion);
    reply(XPCServiceIdentifiers::protocolVersion);
}

void ExtensionDaemonHandler::notifyFileWrite(std::string path) {
    extensionHandlerLog().debug("File write notification: {}", path);
    // Only the entries for this exact path string are dropped.
    cache_->invalidate(path);
}

} // namespace pellmark
