// The service registration of development machines and machines without
// systemd: the launcher runs the program itself, as `make run` does.
// Registering records the registration (the enabled unit's counterpart),
// starts the program in a session of its own and completes once its
// sockets exist; unregistering drops the record, stops the program
// (SIGTERM, then SIGKILL after the unit's stop time-out) and removes the
// sockets it left. While registered, a program that ends is started again
// a second later, as the units' Restart= does.
//
// The programs outlive the launcher, as services outlive the application:
// a pid file (pid and start time) lets the next launcher find them. There
// is no administrator to ask here, so requiresApproval never arises.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "foundation/concurrency/Executor.hpp"
#include "platform/service/LaunchedProcess.hpp"
#include "platform/service/LocalService.hpp"
#include "platform/service/ServiceCallWorker.hpp"
#include "platform/service/ServiceRegistration.hpp"

namespace pellmark {

class LocalServiceLauncher final : public ServiceRegistration {
public:
    // How long a program may take to serve its sockets, and to end after
    // SIGTERM (the units' TimeoutStopSec).
    static constexpr std::chrono::seconds readyLimit{20};
    static constexpr std::chrono::seconds stopLimit{15};
    static constexpr std::chrono::milliseconds supervisionInterval{200};
    static constexpr std::chrono::seconds restartDelay{1};

    LocalServiceLauncher(LocalService service, Executor& callbacks);
    // Stops watching; the program keeps running.
    ~LocalServiceLauncher() override;

    const std::string& serviceName() const override { return service_.name; }
    void status(StatusCompletion done) override;
    void registerService(Completion done) override;
    void unregisterService(Completion done) override;
    void restartService(Completion done) override;

private:
    // All on the worker thread.
    ServiceRegistrationStatus readStatus() const;
    void registerAndStart();
    void stopAndUnregister();
    void restart();
    bool registered() const;
    void ensureStarted();
    void waitUntilReady();
    void stopProgram();
    void supervise(std::uint64_t generation);
    void startSupervising();
    std::optional<LaunchedProcess> recordedProcess() const;

    std::filesystem::path markerPath() const;
    std::filesystem::path pidPath() const;
    std::filesystem::path logPath() const;

    const LocalService service_;
    std::optional<LaunchedProcess> process_;
    std::uint64_t supervision_ = 0;
    // Last, so it stops before the members its work uses go.
    ServiceCallWorker worker_;
};

} // namespace pellmark
