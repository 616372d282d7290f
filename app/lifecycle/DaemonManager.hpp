// The application's door to the daemon's service unit: its registration
// status, registering, unregistering, and the re-registration the version
// checker asks for, which is a restart of the unit, never a disable. Every
// call completes on the caller's executor (the service registration's).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/service/ServiceRegistration.hpp"

namespace pellmark {

class DaemonManagerError : public std::runtime_error {
public:
    enum class Kind { registrationFailed, unregistrationFailed };
    DaemonManagerError(Kind kind, const std::string& underlying);
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

class DaemonManagerProtocol {
public:
    using Completion = std::function<void(std::exception_ptr)>;
    using StatusCompletion = std::function<void(ServiceRegistrationStatus)>;

    virtual ~DaemonManagerProtocol() = default;
    // Read from the service manager each time; a status that cannot be read
    // is unknown.
    virtual void status(StatusCompletion done) = 0;
    virtual void registerDaemon(Completion done) = 0;
    virtual void unregisterDaemon(Completion done) = 0;
    virtual void reinstall(Completion done) = 0;
};

class DaemonManager final : public DaemonManagerProtocol {
public:
    explicit DaemonManager(std::shared_ptr<ServiceRegistration> service);

    void status(StatusCompletion done) override;
    void registerDaemon(Completion done) override;
    void unregisterDaemon(Completion done) override;
    void reinstall(Completion done) override;

private:
    const std::shared_ptr<ServiceRegistration> service_;
};

} // namespace pellmark
