/*
 * Runs each request on the worker thread as a short series of bus calls and turns any error reply
 * into a ServiceRegistrationError through fail, which throws and so ends the series at the first
 * failed step. The public methods only hand their work and the caller's completion to worker_. A
 * refusal from any call sets refused_, and readStatus then reports a unit that is not enabled as
 * requiresApproval. Only a fully successful enable-and-start or stop-and-disable clears the flag;
 * restart never does.
 */
#include "platform/service/SystemdServiceRegistration.hpp"

#include <utility>

#include "platform/service/ServiceLog.hpp"
#include "platform/service/SystemdUnitFileState.hpp"

namespace pellmark {
namespace {

// polkit refusing, no agent to ask the user, or a masked unit: fail reports these as
// approvalRequired, with the systemctl command to run by hand.
bool isRefusal(const std::string& name) {
    return name == "org.freedesktop.DBus.Error.AccessDenied" ||
           name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
           name == "org.freedesktop.systemd1.UnitMasked";
}

// systemd has no such unit or unit file; readStatus reports this as notFound, and stopAndDisable
// ignores it on the stop step.
bool isMissingUnit(const std::string& name) {
    return name == "org.freedesktop.systemd1.NoSuchUnit" || name == "org.freedesktop.DBus.Error.FileNotFound";
}

} // namespace

// bus_ gets the class's callTimeout so a call can wait out a polkit prompt; worker_ is built last
// and destroyed first.
SystemdServiceRegistration::SystemdServiceRegistration(std::string unit, Executor& callbacks,
                                                       std::optional<std::string> busAddress)
    : unit_(std::move(unit)), bus_(std::move(busAddress), callTimeout), worker_(callbacks) {}

// Stops the worker first, so no queued call is still running against bus_ or refused_ while the
// members are destroyed.
SystemdServiceRegistration::~SystemdServiceRegistration() { worker_.stop(); }

void SystemdServiceRegistration::status(StatusCompletion done) {
    // readStatus runs on the worker thread; done receives its status or the error it throws.
    worker_.call<ServiceRegistrationStatus>([this] { return readStatus(); }, std::move(done));
}

void SystemdServiceRegistration::registerService(Completion done) {
    worker_.call([this] { enableAndStart(); }, std::move(done));
}

void SystemdServiceRegistration::unregisterService(Completion done) {
    worker_.call([this] { stopAndDisable(); }, std::move(done));
}

void SystemdServiceRegistration::restartService(Completion done) {
    worker_.call([this] { restart(); }, std::move(done));
}

ServiceRegistrationStatus SystemdServiceRegistration::readStatus() {
    std::string state;
    // A missing unit is an answer, not an error; any other error throws in fail, so state is read
    // only after a successful call.
    if (const auto error = bus_.getUnitFileState(unit_, state)) {
        if (isMissingUnit(error->name)) return ServiceRegistrationStatus::notFound;
        fail(*error, "systemctl status " + unit_);
    }
    // For example "masked" gives requiresApproval, "indirect" gives notRegistered, and any state
    // not in the table gives unknown.
    const ServiceRegistrationStatus status = statusForUnitFileState(state);
    serviceRegistrationLog().debug("Unit file state of {}: {}", unit_, state);
    // Refused earlier and still not enabled: the user has to act.
    if (refused_ && status == ServiceRegistrationStatus::notRegistered) {
        return ServiceRegistrationStatus::requiresApproval;
    }
    return status;
}

void SystemdServiceRegistration::enableAndStart() {
    const std::string command = "sudo systemctl enable --now " + unit_;
    if (const auto error = bus_.enableUnitFile(unit_)) {
        // A masked unit cannot be enabled until it is unmasked, so the suggested command unmasks
        // it first; fail never returns, so the later fail handles only other errors.
        if (error->name == "org.freedesktop.systemd1.UnitMasked") {
            fail(*error, "sudo systemctl unmask " + unit_ + " && " + command);
        }
        fail(*error, command);
    }
    // The reload follows the enable so systemd picks up the changed file state before the unit is
    // started.
    if (const auto error = bus_.reload()) fail(*error, command);
    if (const auto error = bus_.startUnit(unit_)) fail(*error, command);
    // Reached only when every call succeeded, since fail throws; from here on status no longer
    // reads requiresApproval.
    refused_ = false;
    serviceRegistrationLog().info("Enabled and started {}", unit_);
}

void SystemdServiceRegistration::stopAndDisable() {
    const std::string command = "sudo systemctl disable --now " + unit_;
    // A unit that systemd cannot load is not running either.
    if (const auto error = bus_.stopUnit(unit_); error && !isMissingUnit(error->name)) fail(*error, command);
    if (const auto error = bus_.disableUnitFile(unit_)) fail(*error, command);
    if (const auto error = bus_.reload()) fail(*error, command);
    refused_ = false;
    serviceRegistrationLog().info("Stopped and disabled {}", unit_);
}

void SystemdServiceRegistration::restart() {
    // A refusal here sets refused_ like any other call; success leaves it unchanged.
    if (const auto error = bus_.restartUnit(unit_)) fail(*error, "sudo systemctl restart " + unit_);
    serviceRegistrationLog().info("Restarted {}", unit_);
}

void SystemdServiceRegistration::fail(const SystemdBusError& error, const std::string& command) {
    using Kind = ServiceRegistrationError::Kind;
    serviceRegistrationLog().error("Service call for {} failed: {} ({}); by hand: {}", unit_, error.message, error.name, command);
    // Only a refusal records refused_ and passes the command as a separate field; the other kinds
    // carry just a message.
    if (isRefusal(error.name)) {
        refused_ = true;
        throw ServiceRegistrationError(Kind::approvalRequired,
                                       "Authorisation is required. Run: " + command, command);
    }
    if (isMissingUnit(error.name)) {
        throw ServiceRegistrationError(Kind::notFound, "Unit " + unit_ + " not found: " + error.message);
    }
    throw ServiceRegistrationError(Kind::failed, error.message);
}

} // namespace pellmark
