// The extension's long-lived objects. The first group is built by the
// composition root (assembleExtension) and fixed from then on; a test host
// sets only the ones it needs. The second group belongs to one start attempt
// of the kernel client: attempts and teardowns replace them while
// authorisation handlers on the client's thread read them, each reader
// keeping the object it obtained.
#pragma once

#include <memory>
#include <utility>

#include "extension/ExtensionLog.hpp"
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
    // `clock` empty: the continuous clock.
    explicit ExtensionState(RateLimitedLog::Clock clock = {}) : rateLimitedLog(extensionLog(), std::move(clock)) {}

    // Fixed once the extension is assembled.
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
