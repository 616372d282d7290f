// The daemon's activity sinks for the tests of the extension handler and
// its batch runs: the real stores and batchers over a database file of the
// test's own, and small recording stand-ins for the pieces built elsewhere
// (the live stream, the decision cache, alert classification and delivery).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/AlertDelivering.hpp"
#include "core/model/CacheProtocol.hpp"
#include "daemon/ActivityStreamDispatching.hpp"
#include "daemon/ExtensionDaemonHandler.hpp"
#include "daemon/ProfileTestSupport.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/AlertClassifying.hpp"
#include "daemon/database/ObservedAppBatcher.hpp"
#include "daemon/database/StatsBatcher.hpp"
#include "support/RecordedCalls.hpp"

namespace pellmark::testing {

// Every batch it is handed, in order. `onBatch` runs as a batch arrives, to
// look at the other sinks at that moment.
class RecordingStream final : public ActivityStreamDispatching {
public:
    void enqueue(std::vector<ActivityEvent> events) override {
        if (onBatch) onBatch(events);
        std::lock_guard lock(mutex_);
        batches_.push_back(std::move(events));
    }
    std::vector<std::vector<ActivityEvent>> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    std::size_t eventCount() const {
        std::size_t count = 0;
        for (const auto& batch : batches()) count += batch.size();
        return count;
    }

    std::function<void(const std::vector<ActivityEvent>&)> onBatch;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<ActivityEvent>> batches_; // guarded by mutex_
};

// Remembers which target paths were invalidated; holds nothing.
class RecordingCache final : public CacheProtocol {
public:
    std::optional<Decision> get(const CacheKey&) override { return std::nullopt; }
    void set(const CacheKey&, const Decision&) override { calls_.note("set"); }
    void remove(const CacheKey&) override { calls_.note("remove"); }
    void removeAll() override { calls_.note("removeAll"); }
    void invalidate(const std::string& targetPath) override { calls_.note("invalidate " + targetPath); }

    std::vector<std::string> calls() const { return calls_.all(); }

private:
    RecordedCalls calls_;
};

// Answers each classification with what `results` makes of the events.
class ScriptedClassifier final : public AlertClassifying {
public:
    std::vector<AlertClassificationResult> classify(const std::vector<ActivityEvent>& events) override {
        ++calls;
        return results ? results(events) : std::vector<AlertClassificationResult>{};
    }
    std::function<std::vector<AlertClassificationResult>(const std::vector<ActivityEvent>&)> results;
    int calls = 0;
};

class RecordingDeliverer final : public AlertDelivering {
public:
    void deliver(const std::vector<AlertDeliveryEvent>& events) override { deliveries.push_back(events); }
    std::vector<std::vector<AlertDeliveryEvent>> deliveries;
};

// The stores and batchers the handler's runs feed, on one database file.
struct ActivitySinks {
    testsupport::ProfileWorld world;
    std::shared_ptr<ActivityRepository> activity = std::make_shared<ActivityRepository>(world.database.manager);
    std::shared_ptr<StatsBatcher> stats = std::make_shared<StatsBatcher>();
    std::shared_ptr<ObservedAppBatcher> observed =
        std::make_shared<ObservedAppBatcher>(world.profiles, world.database.manager);
    std::shared_ptr<RecordingStream> stream = std::make_shared<RecordingStream>();
    std::shared_ptr<RecordingCache> cache = std::make_shared<RecordingCache>();

    // The handler's dependencies on these sinks: the direct storage path
    // unless a persistence batcher is put in.
    ExtensionDaemonHandler::Dependencies dependencies(std::shared_ptr<ExtensionHealthMonitor> monitor = nullptr,
                                                      std::function<void()> onRegistered = {}) const {
        return ExtensionDaemonHandler::Dependencies{.cache = cache,
                                                    .healthMonitor = std::move(monitor),
                                                    .activityDispatcher = stream,
                                                    .activityRepository = activity,
                                                    .activityPersistenceBatcher = nullptr,
                                                    .alertClassifier = nullptr,
                                                    .alertDeliverer = nullptr,
                                                    .statsBatcher = stats,
                                                    .observedAppBatcher = observed,
                                                    .onExtensionRegistered = std::move(onRegistered)};
    }
    std::int64_t storedCount() const { return activity->count(std::nullopt); }
};

} // namespace pellmark::testing
