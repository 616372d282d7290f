/*
 * Mirrors the unit service's install state and last error onto the main executor and derives the
 * displayed status from install and runtime state. Service deliveries reach the manager through
 * alive_, which the destructor clears. Runtime state is accepted only while installed, and any
 * other install state resets it to unknown, so status always derives from a matching pair.
 */
#include "app/lifecycle/ExtensionManager.hpp"

#include <utility>

#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

const log::Logger& managerLog() {
    static const log::Logger instance("ExtensionManager");
    return instance;
}

} // namespace

ExtensionManager::ExtensionManager(std::unique_ptr<ExtensionServiceProtocol> service,
                                   NotificationCenter& notifications, Executor& mainExecutor)
    : service_(std::move(service)), notifications_(notifications),
      alive_(std::make_shared<ExtensionManager*>(this)) {
    // Posted rather than handled in place, so the service may publish from any thread; the alive
    // check runs inside the posted task.
    installStateSubscription_ =
        service_->installStatePublisher().subscribe([alive = alive_, &mainExecutor](ExtensionInstallState state) {
            mainExecutor.post([alive, state] {
                if (ExtensionManager* self = *alive) self->installStateChanged(state);
            });
        });
    lastErrorSubscription_ = service_->lastErrorPublisher().subscribe(
        [alive = alive_, &mainExecutor](const std::optional<ExtensionManagerError>& error) {
            mainExecutor.post([alive, error] {
                if (ExtensionManager* self = *alive) self->lastErrorChanged(error);
            });
        });
}

ExtensionManager::~ExtensionManager() { *alive_ = nullptr; }

void ExtensionManager::activate() {
    managerLog().info("Activating system extension");
    service_->activate();
}

void ExtensionManager::deactivate() {
    managerLog().info("Deactivating system extension");
    service_->deactivate();
}

void ExtensionManager::checkStatus() {
    managerLog().info("Checking extension status");
    service_->checkStatus();
}

void ExtensionManager::setRuntimeState(ExtensionRuntimeState state) {
    // unknown always passes, so a reset is never refused; e.g. running while activating is
    // dropped.
    if (installState() != ExtensionInstallState::installed && state != ExtensionRuntimeState::unknown) {
        managerLog().debug("Ignoring runtime state {} while install state is {}", rawValue(state),
                           rawValue(installState()));
        return;
    }
    runtimeState_.send(state);
    updateStatus();
}

void ExtensionManager::sendFDARetryNotification() {
    try {
        notifications_.post(fdaRetryNotification);
        managerLog().info("Sent FDA retry notification to extension");
    } catch (const NotifyError& error) {
        // A failed post is only logged; callers see no error.
        managerLog().error("Cannot send FDA retry notification: {}", error.what());
    }
}

void ExtensionManager::installStateChanged(ExtensionInstallState state) {
    installState_.send(state);
    // Reset before updateStatus so the derived status never pairs a stale running with a new
    // install state.
    if (state != ExtensionInstallState::installed) runtimeState_.send(ExtensionRuntimeState::unknown);
    updateStatus();
}

void ExtensionManager::lastErrorChanged(const std::optional<ExtensionManagerError>& error) {
    lastError_ = error;
    if (error) managerLog().error("Extension error: {}", error->what());
}

void ExtensionManager::updateStatus() {
    const ExtensionStatus derived = deriveExtensionStatus(installState(), runtimeState());
    // Publishes only real changes, e.g. verifying then disconnected both derive
    // registeredNotRunning and send nothing.
    if (derived == status()) return;
    status_.send(derived);
    managerLog().info("Extension status changed to: {}", rawValue(derived));
}

} // namespace pellmark
