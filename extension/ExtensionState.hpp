// The extension's long-lived objects. The first group is set while the
// extension starts, before the kernel client exists, and is fixed from then
// on. The second group belongs to one start attempt of the kernel client:
// attempts and teardowns replace them while authorisation handlers on the
// client's thread read them, each reader keeping the object it obtained.
#pragma once

#include <memory>

#include "extension/NormalizedProcessPathCache.hpp"
#include "extension/PendingAuthStore.hpp"
#include "extension/ProtectedProcessRegistry.hpp"
#include "extension/RateLimitedLog.hpp"
#include "extension/RealESClient.hpp"
#include "extension/RefinedSignerTypeCache.hpp"
#include "extension/SharedReference.hpp"
#include "extension/ShutdownCoordinator.hpp"
#include "xpc/ActivityBatcher.hpp"
#include "xpc/DaemonHealthListener.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"
#include "xpc/rules/ExtensionRuleCache.hpp"

namespace pellmark {

struct ExtensionState {
    explicit ExtensionState(RefinedSignerTypeCache::Classifier classifier, RateLimitedLog::Clock clock = {});

    // Fixed once the extension has started.
    std::shared_ptr<ExtensionRuleCache> ruleCache;
    std::shared_ptr<RefinedSignerTypeCache> refinedSignerTypeCache;
    std::shared_ptr<DaemonHealthListener> healthListener;
    std::shared_ptr<ExtensionDaemonConnection> daemonConnection;
    std::shared_ptr<ActivityBatcher> activityBatcher;

    // One start attempt's.
    SharedReference<PendingAuthStore> pendingAuthStore;
    SharedReference<RealESClient> esClient;
    SharedReference<ShutdownCoordinator> shutdownCoordinator;

    ProtectedProcessRegistry protectedProcessRegistry;
    NormalizedProcessPathCache processPathCache;
    RateLimitedLog rateLimitedLog;
};

} // namespace pellmark
