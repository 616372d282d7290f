#include "daemon/DaemonShutdown.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/DaemonLog.hpp"
#include "daemon/DaemonDelegate.hpp"
#include "daemon/ExtensionDaemonDelegate.hpp"
#include "daemon/ExtensionHealthMonitor.hpp"
#include "daemon/RulePush.hpp"

namespace pellmark {

namespace {

// Runs `stage` on `queue` and waits for it, up to the deadline; true when
// it ran in time. A stage still queued at the deadline runs later, or
// never: the process is about to end.
bool runOn(Executor& queue, std::function<void()> stage, std::chrono::steady_clock::time_point deadline) {
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto completion = std::make_shared<Completion>();
    queue.post([completion, stage = std::move(stage)] {
        stage();
        std::lock_guard lock(completion->mutex);
        completion->finished = true;
        completion->done.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    return completion->done.wait_until(lock, deadline, [&] { return completion->finished; });
}

// One final write, with the lines that say how it went.
void finalFlush(const char* name, const std::function<void()>& flush) {
    try {
        flush();
        daemonLog().info("{} final flush completed", name);
    } catch (const std::exception& error) {
        daemonLog().error("{} final flush failed: {}", name, error.what());
    }
}

} // namespace

void DaemonShutdown::perform() {
    daemonLog().info("Beginning graceful shutdown...");
    cancelPeriodicWork();
    if (slots_.statsBatcher.get() && slots_.databaseManager.get()) {
        if (!flushBatchers()) daemonLog().error("Final flushes did not finish within 5 seconds");
    }
    if (const auto monitor = slots_.healthMonitor.get()) (*monitor)->shutdown();
    if (const auto listener = slots_.applicationListener.get()) (*listener)->invalidate();
    if (const auto listener = slots_.extensionListener.get()) (*listener)->invalidate();
    daemonLog().info("Daemon shutdown complete");
}

void DaemonShutdown::cancelPeriodicWork() {
    for (auto* slot : {&slots_.statsFlushTask, &slots_.observedAppFlushTask, &slots_.persistenceFlushTask,
                       &slots_.maintenanceTask, &slots_.startupMaintenanceTask,
                       &slots_.webhookWorkerTask}) {
        if (auto task = slot->get()) task->request_stop();
    }
    if (const auto push = slots_.rulePush.get()) (*push)->cancel();
}

bool DaemonShutdown::flushBatchers() {
    const auto deadline = std::chrono::steady_clock::now() + finalFlushLimit;

    // Batches the extension has sent and we have taken are promised a
    // write: stop taking more, then let the runs already queued finish
    // (each hands its events to the persistence batcher).
    if (const auto delegate = slots_.extensionDelegate.get()) {
        (*delegate)->handler()->stopAcceptingBatches();
        if (!runOn(*queues_.batchProcessing, [] {}, deadline)) return false;
    }
    const auto databaseManager = *slots_.databaseManager.get();
    const auto statsBatcher = *slots_.statsBatcher.get();
    // The stages own what they use: one that misses the deadline may still
    // run while the process ends.
    if (!runOn(*queues_.stats,
               [statsBatcher, databaseManager] {
                   finalFlush("StatsBatcher", [&] { statsBatcher->flush(*databaseManager); });
               },
               deadline)) {
        return false;
    }
    if (const auto batcher = slots_.observedAppBatcher.get()) {
        const auto observed = *batcher;
        if (!runOn(*queues_.observedApps,
                   [observed] { finalFlush("ObservedAppBatcher", [&] { observed->flush(); }); }, deadline)) {
            return false;
        }
    }
    if (const auto batcher = slots_.persistenceBatcher.get()) {
        const auto persistence = *batcher;
        if (!runOn(*queues_.persistence,
                   [persistence] {
                       // After a write a history read may have begun on its own thread.
                       finalFlush("ActivityPersistenceBatcher", [&] { persistence->storeAccepted(); });
                   },
                   deadline)) {
            return false;
        }
    }
    return true;
}

} // namespace pellmark
