// The application's typed view of the daemon: one asynchronous operation
// per request of the daemon's interface, each ending in exactly one call of
// its completion, on the main executor, with the result or the DaemonError
// it failed with (an argument that cannot be encoded fails with the
// encoder's own error, and nothing is sent). The operations keep the
// interface's order; the publisher fires once per invalidation of the
// connection. View models and monitors hold the connection as this type so
// a test double can stand in for it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "foundation/coding/UUID.hpp"
#include "foundation/concurrency/AsyncResult.hpp"
#include "foundation/publish/Subject.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/ActivityFilter.hpp"
#include "core/model/AddRuleResult.hpp"
#include "core/model/AlertDetail.hpp"
#include "core/model/AlertSuppression.hpp"
#include "core/model/AlertSuppressionScope.hpp"
#include "core/model/DatabaseRecoveryInfo.hpp"
#include "core/model/ExtensionRuntimeStatus.hpp"
#include "core/model/ExtensionSyncStatus.hpp"
#include "core/model/IdentityTier.hpp"
#include "core/model/Rule.hpp"
#include "core/model/StatsPeriod.hpp"
#include "core/model/StatsSnapshot.hpp"
#include "core/policy/AppSettings.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/AppliedProtectionPack.hpp"
#include "core/policy/ApplyProtectionPackRequest.hpp"
#include "core/policy/CompiledProtectionPackDetail.hpp"
#include "core/policy/EffectivePolicyEntry.hpp"
#include "core/policy/EffectivePolicyExplanation.hpp"
#include "xpc/app/ActivityStreamDelegate.hpp"

namespace pellmark {

// The result of an operation that returns nothing.
using Nothing = std::monostate;

template <class T>
using DaemonCompletion = std::function<void(AsyncResult<T>)>;

struct ActivityPage {
    std::vector<ActivityEvent> events;
    std::int64_t totalCount = 0;
};

class AppDaemonConnectionProtocol {
public:
    virtual ~AppDaemonConnectionProtocol() = default;

    virtual void getRules(DaemonCompletion<std::vector<Rule>> done) = 0;
    virtual void getEffectivePolicy(DaemonCompletion<std::vector<EffectivePolicyEntry>> done) = 0;
    virtual void explainEffectivePolicy(ActivityEvent event, DaemonCompletion<EffectivePolicyExplanation> done) = 0;
    virtual void getAlertDetail(UUID occurrenceID, DaemonCompletion<std::optional<AlertDetail>> done) = 0;
    virtual void getAlertSuppressions(UUID occurrenceID, DaemonCompletion<std::vector<AlertSuppression>> done) = 0;
    virtual void createAlertSuppression(UUID occurrenceID, AlertSuppressionScope scope,
                                        DaemonCompletion<AlertSuppression> done) = 0;
    virtual void deleteAlertSuppression(UUID id, DaemonCompletion<Nothing> done) = 0;
    virtual void addRule(Rule rule, DaemonCompletion<AddRuleResult> done) = 0;
    virtual void addRules(std::vector<Rule> rules, DaemonCompletion<std::vector<AddRuleResult>> done) = 0;
    virtual void updateRule(Rule rule, DaemonCompletion<Nothing> done) = 0;
    virtual void deleteRule(UUID id, DaemonCompletion<Nothing> done) = 0;
    virtual void getAppliedProtectionPacks(DaemonCompletion<std::vector<AppliedProtectionPack>> done) = 0;
    virtual void getCompiledProtectionPackDetail(UUID id,
                                                 DaemonCompletion<std::optional<CompiledProtectionPackDetail>> done) = 0;
    virtual void applyProtectionPack(ApplyProtectionPackRequest request,
                                     DaemonCompletion<AppliedProtectionPack> done) = 0;
    virtual void removeProtectionPack(UUID id, DaemonCompletion<bool> done) = 0;
    virtual void getDaemonVersion(DaemonCompletion<std::string> done) = 0;
    virtual void isExtensionConnected(DaemonCompletion<bool> done) = 0;
    virtual void getExtensionSyncStatus(DaemonCompletion<ExtensionSyncStatus> done) = 0;
    virtual void getExtensionRuntimeStatus(DaemonCompletion<ExtensionRuntimeStatus> done) = 0;
    virtual void requestExtensionRuntimeRefresh(DaemonCompletion<bool> done) = 0;
    virtual void queryActivity(ActivityFilter filter, std::int64_t limit, std::int64_t offset,
                               DaemonCompletion<ActivityPage> done) = 0;
    virtual void getActivityCount(ActivityFilter filter, DaemonCompletion<std::int64_t> done) = 0;
    virtual void clearActivity(DaemonCompletion<Nothing> done) = 0;
    virtual void subscribeToActivity(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate,
                                     DaemonCompletion<Nothing> done) = 0;
    virtual void unsubscribeFromActivity(DaemonCompletion<Nothing> done) = 0;
    virtual void pauseActivityStream(DaemonCompletion<Nothing> done) = 0;
    virtual void resumeActivityStream(DaemonCompletion<Nothing> done) = 0;
    virtual void getStats(StatsPeriod period, DaemonCompletion<StatsSnapshot> done) = 0;
    virtual void getSettings(DaemonCompletion<AppSettings> done) = 0;
    virtual void getRecoveryInfo(DaemonCompletion<std::optional<DatabaseRecoveryInfo>> done) = 0;
    virtual void acknowledgeRecovery(DaemonCompletion<Nothing> done) = 0;
    virtual void updateSettings(AppSettings settings, DaemonCompletion<Nothing> done) = 0;
    virtual void getProfiles(DaemonCompletion<std::vector<ApplicationProfile>> done) = 0;
    virtual void getProfileIDsWithRules(DaemonCompletion<std::set<UUID>> done) = 0;
    virtual void findOrCreateProfile(std::string bundlePath, DaemonCompletion<ApplicationProfile> done) = 0;
    virtual void updateProfile(ApplicationProfile profile, DaemonCompletion<ApplicationProfile> done) = 0;
    virtual void migrateRulesIdentity(UUID profileID, IdentityTier toTier, std::string identityValue,
                                      DaemonCompletion<std::int64_t> done) = 0;

    virtual Publisher<Nothing>& connectionInvalidatedPublisher() = 0;
    // A daemon that ended under the connection interrupts it (the next
    // request reconnects); it is a loss all the same to whoever watches it.
    virtual Publisher<Nothing>& connectionInterruptedPublisher() = 0;
};

} // namespace pellmark
