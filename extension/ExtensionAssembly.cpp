#include "extension/ExtensionAssembly.hpp"

#include <utility>

#include "extension/AuthorisationHandler.hpp"

namespace pellmark {

ExtensionAssembly assembleExtension(ExtensionEnvironment environment) {
    auto state = std::make_shared<ExtensionState>();
    // The rule engine the daemon fills, and the signer classes its rules
    // may ask for.
    state->ruleCache = std::make_shared<ExtensionRuleCache>();
    state->refinedSignerTypeCache = std::make_shared<RefinedSignerTypeCache>(environment.classifySignerType);
    // The daemon's way in (rule pushes, heartbeats, retry requests), then
    // the extension's way to the daemon and the batches of activity on it.
    state->healthListener = DaemonHealthListener::create(*environment.ioLoop, environment.daemonRequirement,
                                                         DaemonHealthListener::defaultUnhealthyThreshold);
    state->daemonConnection = ExtensionDaemonConnection::create(*environment.ioLoop, environment.daemonRequirement,
                                                                environment.daemonConnectionOptions);
    state->activityBatcher = ActivityBatcher::forConnection(*environment.batcherExecutor, state->daemonConnection,
                                                            ActivityBatcher::defaultMaxBatchSize,
                                                            ActivityBatcher::defaultFlushInterval);
    // The kernel client, started once the first rule set is in: what it
    // delivers to, and where its state is reported.
    auto handler = std::make_shared<AuthorisationHandler>(*state);
    auto runtimeStatus = RuntimeStatusReporter::create(state->daemonConnection);
    auto endpointSecurity = EndpointSecurityStarter::create(environment, state, handler, runtimeStatus);
    auto lifecycle = ExtensionLifecycle::create(std::move(environment), state, runtimeStatus, endpointSecurity);
    return {std::move(state), std::move(runtimeStatus), std::move(endpointSecurity), std::move(lifecycle)};
}

} // namespace pellmark
