// The daemon's long-lived services and the handles of its periodic work,
// kept where the shutdown finds them. The start-up fills each slot once,
// on its own queue, while a signal may start the shutdown on the main
// thread at any moment: every slot is read and written under one lock, so
// the shutdown sees either nothing or the whole object, and a slot the
// start-up has not reached yet is simply empty.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/DatabaseMaintenanceScheduler.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/ObservedAppBatcher.hpp"
#include "daemon/database/StatsBatcher.hpp"
#include "platform/ipc/IpcListener.hpp"

namespace pellmark {

class DaemonDelegate;
class ExtensionDaemonDelegate;
class ExtensionHealthMonitor;
class ActivityStreamDispatcher;
class AlertRepository;
class AlertDeliveryDispatcher;
class RulePush;

// One slot: empty until set, then the value for the rest of the process.
template <class Value>
class DaemonSlot {
public:
    void set(Value value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<Value> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Value> value_;
};

struct DaemonSlots {
    DaemonSlot<std::shared_ptr<DatabaseManager>> databaseManager;
    DaemonSlot<std::shared_ptr<StatsBatcher>> statsBatcher;
    DaemonSlot<std::stop_source> statsFlushTask;
    DaemonSlot<std::shared_ptr<DatabaseMaintenanceScheduler>> maintenanceScheduler;
    DaemonSlot<std::stop_source> maintenanceTask;
    DaemonSlot<std::shared_ptr<ObservedAppBatcher>> observedAppBatcher;
    DaemonSlot<std::stop_source> observedAppFlushTask;
    DaemonSlot<std::shared_ptr<ActivityPersistenceBatcher>> persistenceBatcher;
    DaemonSlot<std::stop_source> persistenceFlushTask;
    DaemonSlot<std::stop_source> startupMaintenanceTask;
    DaemonSlot<std::shared_ptr<RulePush>> rulePush;
    // Alerting and the live stream; the stream is neither drained nor
    // stopped at shutdown, the webhook worker's loop is stopped.
    DaemonSlot<std::shared_ptr<ActivityStreamDispatcher>> activityStream;
    DaemonSlot<std::shared_ptr<AlertRepository>> alertRepository;
    DaemonSlot<std::shared_ptr<AlertDeliveryDispatcher>> alertDispatcher;
    DaemonSlot<std::stop_source> webhookWorkerTask;
    // The listeners and the extension listener's delegate (whose handler
    // holds the health monitor).
    DaemonSlot<std::shared_ptr<ExtensionDaemonDelegate>> extensionDelegate;
    DaemonSlot<std::shared_ptr<ExtensionHealthMonitor>> healthMonitor;
    DaemonSlot<std::shared_ptr<IpcListener>> extensionListener;
    DaemonSlot<std::shared_ptr<DaemonDelegate>> applicationDelegate;
    DaemonSlot<std::shared_ptr<IpcListener>> applicationListener;
};

} // namespace pellmark
