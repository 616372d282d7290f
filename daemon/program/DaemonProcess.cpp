#include "daemon/program/DaemonProcess.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/DaemonLog.hpp"
#include "daemon/DaemonShutdown.hpp"
#include "daemon/database/DatabaseLocation.hpp"
#include "platform/system/ServiceReadiness.hpp"
#include "platform/system/UserAccounts.hpp"

namespace pellmark {

namespace {

// Enough for the sockets and for the batchers' writes to wait on the disk
// without holding up one another.
constexpr int daemonThreadCount = 4;
// Requests of the application beside each other; a slow one (a large
// program's signature, a big page of activity) holds up neither the
// sockets nor the other services.
constexpr int requestThreadCount = 4;

} // namespace

DaemonProcess::DaemonProcess() {
    auto signing = std::make_shared<RealCodeSigning>(RealCodeSigning::Options::fromEnvironment());
    for (const auto& problem : signing->trustAnchorProblems()) log::logger("security").error("{}", problem);
    codeSigning_ = signing;
    notifications_ = std::make_unique<RealNotificationCenter>(loop_);
}

void DaemonProcess::run() {
    // Until the watches exist a signal is ignored rather than fatal; once
    // they do, each one starts the orderly shutdown on the main thread.
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    sigterm_ = watchSignal(mainLoop_, SIGTERM,
                           [this] { handleTerminationSignal("Received SIGTERM, shutting down gracefully"); });
    sigint_ = watchSignal(mainLoop_, SIGINT,
                          [this] { handleTerminationSignal("Received SIGINT, shutting down gracefully"); });

    DaemonEnvironment environment;
    environment.loop = &loop_;
    environment.requestLoop = &requestLoop_;
    environment.notifications = notifications_.get();
    environment.codeSigning = codeSigning_;
    environment.bundles = std::make_shared<RealBundleOpener>();
    environment.sleeper = std::make_shared<ContinuousSleeper>(*timers_);
    environment.databasePath = DatabaseLocation::defaultDatabasePath();
    // Only a relocated (development or test) daemon may trust an authority
    // of its own for webhooks: the file "webhook-ca.pem" under its root.
    if (const char* root = std::getenv("TOLVANE_ROOT"); root != nullptr && *root != '\0') {
        const std::string authority = std::string(root) + "/webhook-ca.pem";
        if (access(authority.c_str(), R_OK) == 0) environment.webhookCertificateAuthorityFile = authority;
    }
    environment.applicationGroup = groupNamed("tolvane");
    environment.announceReady = announceServiceReady;
    environment.exitProcess = [](int code) { exitProcess(code); };
    startup_.emplace(std::move(environment), queues_, slots_);

    loop_.start(daemonThreadCount);
    webhookLoop_.start(1);
    requestLoop_.start(requestThreadCount);
    queues_.startup->post([this] {
        try {
            startup_->run();
        } catch (const std::exception& error) {
            // No step is meant to throw; a start-up cut short would leave a
            // process that serves nobody and never says so.
            daemonLog().fault("Daemon start-up failed: {}", error.what());
            exitProcess(1);
        }
    });
    mainLoop_.run();
    exitProcess(0);
}

void DaemonProcess::handleTerminationSignal(std::string_view message) {
    daemonLog().info("{}", message);
    announceServiceStopping();
    DaemonShutdown(slots_, queues_).perform();
    exitProcess(0);
}

void DaemonProcess::exitProcess(int code) {
    std::fflush(nullptr);
    // The daemon loop's threads are still running; static destructors must
    // not run under them.
    ::_exit(code);
}

} // namespace pellmark
