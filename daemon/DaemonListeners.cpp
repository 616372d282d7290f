/*
 * Wires both XPC services without resuming either. It gathers the extension handler's dependencies
 * from the configuration and builds the extension delegate around the extension code requirement.
 * That delegate is attached to a listener on a root-only socket. The application delegate gets the
 * group-aware requirement, and its listener's socket mode and group follow the configured
 * application group. Every delegate and listener is stored in its slot, which keeps it alive,
 * since listeners hold their delegates only weakly.
 */
#include "daemon/DaemonListeners.hpp"

#include "daemon/ApplicationPeerRequirement.hpp"
#include "daemon/DaemonDelegate.hpp"
#include "daemon/ExtensionDaemonDelegate.hpp"
#include "daemon/ExtensionPeerRequirement.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {

namespace {

// The extension's socket is root's alone; the application's is open to its
// group, and the peer check decides the rest.
constexpr mode_t extensionSocketMode = 0600;
// 0660 gives read and write to the owner and the socket's group; 0600 gives them to the owner
// alone.
constexpr mode_t applicationSocketMode = 0660;

} // namespace

void setUpXPCListeners(const DaemonXPCDelegateConfiguration& configuration, const DaemonEnvironment& environment,
                       Executor& batchProcessing, DaemonSlots& slots) {
    ExtensionDaemonHandler::Dependencies dependencies;
    dependencies.cache = configuration.cache;
    dependencies.healthMonitor = configuration.healthMonitor;
    dependencies.activityDispatcher = configuration.activityDispatcher;
    dependencies.activityRepository = configuration.repos.activity;
    dependencies.activityPersistenceBatcher = configuration.persistenceBatcher;
    dependencies.alertDeliverer = configuration.alertDeliverer;
    dependencies.statsBatcher = configuration.batcher;
    dependencies.observedAppBatcher = configuration.appBatcher;
    // Called whenever an extension registers, so each newly registered endpoint receives its own
    // rule push.
    dependencies.onExtensionRegistered = configuration.pushRulesToAllExtensions;
    auto extensionDelegate = ExtensionDaemonDelegate::create(std::move(dependencies), batchProcessing,
                                                             extensionPeerRequirement(environment.codeSigning));
    slots.extensionDelegate.set(extensionDelegate);

    auto extensionListener =
        IpcListener::service(*environment.loop,
                             XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension),
                             {extensionSocketMode, std::nullopt});
    // Attached before the listener resumes, which happens later in start-up, so no connection
    // arrives without a handler.
    extensionDelegate->attach(*extensionListener);
    slots.extensionListener.set(extensionListener);

    auto applicationDelegate = DaemonDelegate::create(
        configuration.appHandlers,
        ApplicationPeerRequirement::forApplication(environment.codeSigning, environment.applicationGroup));
    slots.applicationDelegate.set(applicationDelegate);
    auto applicationListener = IpcListener::service(
        *environment.loop, XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemon),
        {environment.applicationGroup ? applicationSocketMode : extensionSocketMode, environment.applicationGroup});
    applicationDelegate->attach(*applicationListener);
    slots.applicationListener.set(applicationListener);
}

} // namespace pellmark
