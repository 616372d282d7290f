#include "extension/program/ExtensionProcess.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "extension/ShutdownCoordinator.hpp"
#include "platform/bundle/RealBundleOpener.hpp"
#include "platform/log/Logger.hpp"
#include "platform/system/UserAccounts.hpp"
#include "platform/security/RealCodeSigning.hpp"
#include "core/policy/SignatureValidator.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {
namespace {

constexpr int ioThreadCount = 2;

// Rule pushes arrive as chunks of up to 4 MiB. With glibc's defaults each
// such buffer is a fresh mapping whose every page faults on first touch;
// keeping them on the heap makes a push tens of times faster.
void tuneAllocator() {
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

} // namespace

std::optional<gid_t> applicationGroupId() { return groupNamed("tolvane"); }

void prepareExtensionNotifications(RealNotificationCenter& notifications, std::optional<gid_t> applicationGroup) {
    notifications.preparePosting(ShutdownCoordinator::shutdownNotification, 0644);
    if (applicationGroup) {
        notifications.preparePosting(ExtensionLifecycle::fdaRetryNotification, 0660, applicationGroup);
    } else {
        notifications.preparePosting(ExtensionLifecycle::fdaRetryNotification, 0644);
    }
}

ExtensionProcess::ExtensionProcess() {
    tuneAllocator();
    auto signing = std::make_shared<RealCodeSigning>(RealCodeSigning::Options::fromEnvironment());
    for (const auto& problem : signing->trustAnchorProblems()) log::logger("security").error("{}", problem);
    codeSigning_ = signing;
    notifications_ = std::make_unique<RealNotificationCenter>(ioLoop_);
    ioLoop_.start(ioThreadCount);
}

ExtensionProcess::~ExtensionProcess() {
    // Only reached when run() was never called.
    ioLoop_.stop();
    ioLoop_.join();
}

void ExtensionProcess::run(EndpointSecurity& backend) {
    ExtensionEnvironment environment;
    environment.endpointSecurity = &backend;
    environment.notifications = notifications_.get();
    environment.ioLoop = &ioLoop_;
    environment.ioQueue = notificationQueue_.get();
    environment.mainQueue = mainQueue_.get();
    environment.globalQueue = globalQueue_.get();
    environment.batcherExecutor = batcherQueue_.get();
    environment.daemonRequirement =
        XPCServiceIdentifiers::peerRequirement(XPCServiceIdentifiers::daemonBundleId, codeSigning_);
    auto signing = codeSigning_;
    environment.classifySignerType = signerClassifier_ ? signerClassifier_ : [signing](const std::string& path) {
        static const RealBundleOpener bundles;
        return SignatureValidator(*signing, bundles).classifySignerType(path);
    };
    environment.exitProcess = [this](std::int32_t code) { exitProcess(code); };

    try {
        prepareExtensionNotifications(*notifications_, applicationGroupId());
    } catch (const NotifyError& error) {
        log::logger("extension").fault("Cannot set who may post the extension's notifications: {}", error.what());
    }
    // Assembled where it starts, on the main queue: a start-up that throws
    // is logged there like any failed piece of work.
    mainQueue_->post([this, environment = std::move(environment)]() mutable {
        extension_ = assembleExtension(std::move(environment));
        extension_->lifecycle->start();
    });
    mainLoop_.run();
    exitProcess(0);
}

void ExtensionProcess::exitProcess(int code) {
    if (beforeExit_) beforeExit_();
    std::fflush(nullptr);
    // Other threads are still running; static destructors must not run
    // under them.
    ::_exit(code);
}

} // namespace pellmark
