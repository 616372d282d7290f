// One of the product's programs as a service of the machine: whether it is
// registered, and registering (enable and start), unregistering (stop and
// disable) and restarting it. The application holds this interface; the
// composition root picks the systemd backend or the local launcher.
//
// Every call returns at once. The work runs on the backend's own thread (a
// polkit prompt may take a minute) and its completion is posted to the
// executor the backend was made with, exactly once, unless the backend is
// destroyed first: then it is never called.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "foundation/concurrency/AsyncResult.hpp"
#include "platform/service/ServiceRegistrationError.hpp"
#include "platform/service/ServiceRegistrationStatus.hpp"

namespace pellmark {

class ServiceRegistration {
public:
    // Called with no error on success, else with a ServiceRegistrationError.
    using Completion = std::function<void(std::exception_ptr)>;
    using StatusCompletion = std::function<void(AsyncResult<ServiceRegistrationStatus>)>;

    virtual ~ServiceRegistration() = default;

    // The unit's name, for example "tolvane-daemon.service".
    virtual const std::string& serviceName() const = 0;

    virtual void status(StatusCompletion done) = 0;
    virtual void registerService(Completion done) = 0;
    virtual void unregisterService(Completion done) = 0;
    // Stops and starts the running program; the registration stays.
    virtual void restartService(Completion done) = 0;
};

} // namespace pellmark
