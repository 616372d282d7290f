/*
 * Wraps a service registration object. Each call forwards to that object and translates its
 * completion, turning failures into a DaemonManagerError whose prefix depends on its kind, and
 * logging each step. Registration reads the status back afterwards only to log it. Reinstall is a
 * restart of the service, and a failed restart is reported with the registration kind.
 */
#include "app/lifecycle/DaemonManager.hpp"

#include <utility>

#include "foundation/concurrency/ExceptionText.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

const log::Logger& daemonManagerLog() {
    static const log::Logger instance("DaemonManager");
    return instance;
}

std::string prefix(DaemonManagerError::Kind kind) {
    // Any kind other than registrationFailed gets the unregistration prefix. The message is the
    // prefix followed by the underlying text, for example "Registration failed: timeout".
    return kind == DaemonManagerError::Kind::registrationFailed ? "Registration failed: " : "Unregistration failed: ";
}

} // namespace

DaemonManagerError::DaemonManagerError(Kind kind, const std::string& underlying)
    : std::runtime_error(prefix(kind) + underlying), kind_(kind) {}

DaemonManager::DaemonManager(std::shared_ptr<ServiceRegistration> service) : service_(std::move(service)) {}

void DaemonManager::status(StatusCompletion done) {
    service_->status([done = std::move(done)](AsyncResult<ServiceRegistrationStatus> result) {
        // A failed status read is reported as unknown, so callers never see an error from status.
        done(result.hasValue() ? result.value() : ServiceRegistrationStatus::unknown);
    });
}

void DaemonManager::registerDaemon(Completion done) {
    daemonManagerLog().info("Registering daemon...");
    // The lambda captures its own copy of the shared service pointer, so the follow-up status call
    // still works if the manager is gone by then.
    service_->registerService([service = service_, done = std::move(done)](std::exception_ptr error) {
        if (error) {
            const std::string text = exceptionText(error);
            daemonManagerLog().error("Registration failed: {}", text);
            return done(std::make_exception_ptr(DaemonManagerError(DaemonManagerError::Kind::registrationFailed, text)));
        }
        // The status result only feeds the log line. Success is reported whatever the status says,
        // unknown included.
        service->status([done](AsyncResult<ServiceRegistrationStatus> result) {
            daemonManagerLog().info("Daemon registered successfully, status: {}",
                                    statusDescription(result.hasValue() ? result.value()
                                                                        : ServiceRegistrationStatus::unknown));
            done(nullptr);
        });
    });
}

void DaemonManager::unregisterDaemon(Completion done) {
    daemonManagerLog().info("Unregistering daemon...");
    service_->unregisterService([done = std::move(done)](std::exception_ptr error) {
        if (error) {
            const std::string text = exceptionText(error);
            daemonManagerLog().error("Unregistration failed: {}", text);
            return done(
                std::make_exception_ptr(DaemonManagerError(DaemonManagerError::Kind::unregistrationFailed, text)));
        }
        daemonManagerLog().info("Daemon unregistered successfully");
        done(nullptr);
    });
}

void DaemonManager::reinstall(Completion done) {
    daemonManagerLog().info("Reinstalling daemon due to version mismatch");
    // A failed restart is wrapped as registrationFailed, with the same kind and log text as a
    // failed registration.
    service_->restartService([done = std::move(done)](std::exception_ptr error) {
        if (error) {
            const std::string text = exceptionText(error);
            daemonManagerLog().error("Registration failed: {}", text);
            return done(std::make_exception_ptr(DaemonManagerError(DaemonManagerError::Kind::registrationFailed, text)));
        }
        daemonManagerLog().info("Daemon reinstalled successfully");
        done(nullptr);
    });
}

} // namespace pellmark
