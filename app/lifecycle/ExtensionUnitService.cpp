/*
 * Drives the extension's install state through requests to its service unit. activate and
 * deactivate publish a transitional state, clear the last error and submit an asynchronous
 * register or unregister request. The completion then moves the state to installed or
 * notInstalled, or hands the error to requestFailed, which yields needsApproval or failed.
 * checkStatus reads the unit's registration, and statusRead maps it to a state unless a request is
 * still in transition. Completions reach the service only through a shared cell holding its
 * pointer, and the destructor empties that cell.
 */
#include "app/lifecycle/ExtensionUnitService.hpp"

#include <utility>

#include "foundation/concurrency/ExceptionText.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

// A function-local static, built once on first use and shared by every instance of the service.
const log::Logger& unitServiceLog() {
    static const log::Logger instance("OSSystemExtensionWrapper");
    return instance;
}

// Rethrows the stored exception to inspect its type. Only a ServiceRegistrationError of kind
// approvalRequired answers true; any other error type or kind answers false.
bool needsApproval(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ServiceRegistrationError& failure) {
        return failure.kind() == ServiceRegistrationError::Kind::approvalRequired;
    } catch (...) {
        return false;
    }
}

} // namespace

// alive_ starts out pointing at this, and every pending completion holds a copy of the shared
// pointer.
ExtensionUnitService::ExtensionUnitService(std::shared_ptr<ServiceRegistration> unit, VersionReader installedVersion)
    : unit_(std::move(unit)), readVersion_(std::move(installedVersion)),
      alive_(std::make_shared<ExtensionUnitService*>(this)) {}

// Emptying the shared cell makes any completion that runs later find null and return without
// touching freed state. The cell itself lives on for as long as a callback still holds it.
ExtensionUnitService::~ExtensionUnitService() { *alive_ = nullptr; }

void ExtensionUnitService::activate() {
    // A second activate during activation is refused, so only one register request is in flight.
    // Activating while a deactivation runs is not refused.
    if (installState() == ExtensionInstallState::activating) {
        unitServiceLog().error("Activation already in progress, ignoring duplicate request");
        return;
    }
    // Because activating is published before the request is submitted, the completion's installed
    // or failure state is always sent after it.
    installState_.send(ExtensionInstallState::activating);
    lastError_.send(std::nullopt);
    unitServiceLog().info("Submitting activation request...");
    // The callback captures the shared cell, not this.
    unit_->registerService([alive = alive_](std::exception_ptr error) {
        ExtensionUnitService* self = *alive;
        if (!self) return;
        if (error) return self->requestFailed(error, ExtensionManagerError::Kind::activationFailed);
        unitServiceLog().info("Extension operation completed successfully");
        self->installState_.send(ExtensionInstallState::installed);
    });
}

// Deactivation goes ahead from installed, activating, needsApproval or failed.
void ExtensionUnitService::deactivate() {
    const auto state = installState();
    if (state == ExtensionInstallState::notInstalled || state == ExtensionInstallState::deactivating) {
        unitServiceLog().info("Extension not installed or already deactivating, ignoring deactivate request");
        return;
    }
    installState_.send(ExtensionInstallState::deactivating);
    lastError_.send(std::nullopt);
    unitServiceLog().info("Submitting deactivation request...");
    unit_->unregisterService([alive = alive_](std::exception_ptr error) {
        ExtensionUnitService* self = *alive;
        if (!self) return;
        if (error) return self->requestFailed(error, ExtensionManagerError::Kind::deactivationFailed);
        unitServiceLog().info("Extension operation completed successfully");
        self->installState_.send(ExtensionInstallState::notInstalled);
    });
}

// The state is left unchanged here; the result is handled by statusRead. A failed read is reported
// with the activationFailed kind.
void ExtensionUnitService::checkStatus() {
    unitServiceLog().info("Checking extension status via unit state...");
    unit_->status([alive = alive_](AsyncResult<ServiceRegistrationStatus> result) {
        ExtensionUnitService* self = *alive;
        if (!self) return;
        if (!result.hasValue()) {
            return self->requestFailed(result.error(), ExtensionManagerError::Kind::activationFailed);
        }
        self->statusRead(result.value());
    });
}

// An approval refusal sets only the state and leaves lastError as it was. Any other error sets
// failed and records the error with the caller's kind.
void ExtensionUnitService::requestFailed(std::exception_ptr error, ExtensionManagerError::Kind kind) {
    const std::string description = exceptionText(error);
    unitServiceLog().error("Extension request failed: {}", description);
    if (needsApproval(error)) {
        unitServiceLog().notice("Extension needs user approval");
        installState_.send(ExtensionInstallState::needsApproval);
        return;
    }
    installState_.send(ExtensionInstallState::failed);
    lastError_.send(ExtensionManagerError(kind, description));
}

void ExtensionUnitService::statusRead(ServiceRegistrationStatus status) {
    // A request still on its way decides the state when it ends.
    const auto state = installState();
    // Status results that arrive mid-request are dropped, not queued.
    if (state == ExtensionInstallState::activating || state == ExtensionInstallState::deactivating) {
        unitServiceLog().debug("Ignoring status result - operation in progress (installState: {})", rawValue(state));
        return;
    }
    switch (status) {
    case ServiceRegistrationStatus::enabled:
        // The version is sent before the state, so a subscriber reacting to installed already sees
        // it. Without a reader the version is nothing, and it is logged as "unknown".
        installedVersion_.send(readVersion_ ? readVersion_() : std::nullopt);
        unitServiceLog().info("Extension unit resolved to installed - version: {}",
                              installedVersion().value_or("unknown"));
        installState_.send(ExtensionInstallState::installed);
        return;
    case ServiceRegistrationStatus::requiresApproval:
        installedVersion_.send(std::nullopt);
        installState_.send(ExtensionInstallState::needsApproval);
        return;
    // These three cases, and any value the switch does not name, fall through to the not-installed
    // path below, which also clears the version.
    case ServiceRegistrationStatus::notRegistered:
    case ServiceRegistrationStatus::notFound:
    case ServiceRegistrationStatus::unknown:
        break;
    }
    unitServiceLog().info("No enabled extension unit found - extension not installed");
    installedVersion_.send(std::nullopt);
    installState_.send(ExtensionInstallState::notInstalled);
}

} // namespace pellmark
