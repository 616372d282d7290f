// A unit of systemd as the application's service registration, through
// systemd's D-Bus API: registering enables the unit file and starts the
// unit, unregistering stops it and disables the file, restarting restarts
// it. polkit decides who may; a refusal, or no agent to ask the user, is
// reported as approvalRequired with the systemctl command that does the
// same, and the status then reads requiresApproval until a call succeeds.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "foundation/concurrency/Executor.hpp"
#include "platform/service/ServiceCallWorker.hpp"
#include "platform/service/ServiceRegistration.hpp"
#include "platform/service/SystemdBus.hpp"

namespace pellmark {

class SystemdServiceRegistration final : public ServiceRegistration {
public:
    // A polkit prompt waits for the user; this is how long a call may take.
    static constexpr std::chrono::seconds callTimeout{120};

    // `unit` such as "tolvane-daemon.service"; completions are posted to
    // `callbacks`. `busAddress` replaces the system bus (tests).
    SystemdServiceRegistration(std::string unit, Executor& callbacks,
                               std::optional<std::string> busAddress = std::nullopt);
    ~SystemdServiceRegistration() override;

    const std::string& serviceName() const override { return unit_; }
    void status(StatusCompletion done) override;
    void registerService(Completion done) override;
    void unregisterService(Completion done) override;
    void restartService(Completion done) override;

private:
    ServiceRegistrationStatus readStatus();
    void enableAndStart();
    void stopAndDisable();
    void restart();
    // Throws the error for a failed call; `command` is what a user runs.
    [[noreturn]] void fail(const SystemdBusError& error, const std::string& command);

    const std::string unit_;
    // Used on the worker thread only.
    SystemdBus bus_;
    bool refused_ = false;
    // Last, so it stops before the members its work uses go.
    ServiceCallWorker worker_;
};

} // namespace pellmark
