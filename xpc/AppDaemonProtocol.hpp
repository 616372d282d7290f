// The interface the daemon serves to the desktop application on the service
// "dev.dromlex.tolvane.daemon". The daemon implements it (one handler per
// application connection); the application calls it through a RemoteProxy.
// interface() is the message table both ends check every message against,
// in the order the interface declares its selectors, and
// ExportedProtocolObject<AppDaemonProtocol> serves it.
//
// Forms on the wire (docs/app-daemon-interface.md has the table of every
// request with what its reply holds):
// - a data argument or reply is the UTF-8 bytes of one JSON document;
//   absent data and empty data are different replies;
// - a text argument is an identifier (UUID text), an enumeration's raw
//   text, a path or a value;
// - an error is an error object (AppDaemonErrorArgument) and comes alone:
//   with it, the other reply arguments are absent, false or 0.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/DaemonError.hpp"
#include "foundation/coding/Value.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

class AppDaemonProtocol {
public:
    using Error = std::optional<DaemonError>;
    // (data, error): data or error or neither, never both.
    using DataReply = std::function<void(std::optional<Bytes>, Error)>;
    // (flag, error): an error comes with false.
    using BoolErrorReply = std::function<void(bool, Error)>;
    using TextReply = std::function<void(std::string)>;
    using BoolReply = std::function<void(bool)>;
    // (page, total, error).
    using PageReply = std::function<void(std::optional<Bytes>, std::int64_t, Error)>;
    using CountReply = std::function<void(std::int64_t, Error)>;
    using MigrationReply = std::function<void(bool, std::int64_t, Error)>;

    static constexpr std::string_view getRulesSelector = "getRulesWithReply:";
    static constexpr std::string_view getEffectivePolicySelector = "getEffectivePolicyWithReply:";
    static constexpr std::string_view explainEffectivePolicySelector = "explainEffectivePolicyFor:withReply:";
    static constexpr std::string_view getAlertDetailSelector = "getAlertDetailWithId:withReply:";
    static constexpr std::string_view subscribeToAlertsSelector = "subscribeToAlertsWithReply:";
    static constexpr std::string_view unsubscribeFromAlertsSelector = "unsubscribeFromAlertsWithReply:";
    static constexpr std::string_view getAlertSuppressionsSelector = "getAlertSuppressionsWithOccurrenceID:withReply:";
    static constexpr std::string_view createAlertSuppressionSelector =
        "createAlertSuppressionWithOccurrenceID:scope:withReply:";
    static constexpr std::string_view deleteAlertSuppressionSelector = "deleteAlertSuppressionWithId:withReply:";
    static constexpr std::string_view addRuleSelector = "addRule:withReply:";
    static constexpr std::string_view addRulesSelector = "addRules:withReply:";
    static constexpr std::string_view updateRuleSelector = "updateRule:withReply:";
    static constexpr std::string_view deleteRuleSelector = "deleteRuleWithId:withReply:";
    static constexpr std::string_view getAppliedProtectionPacksSelector = "getAppliedProtectionPacksWithReply:";
    static constexpr std::string_view getCompiledProtectionPackDetailSelector =
        "getCompiledProtectionPackDetailWithId:withReply:";
    static constexpr std::string_view applyProtectionPackSelector = "applyProtectionPack:withReply:";
    static constexpr std::string_view removeProtectionPackSelector = "removeProtectionPackWithId:withReply:";
    static constexpr std::string_view pingSelector = "pingWithReply:";
    static constexpr std::string_view getDaemonVersionSelector = "getDaemonVersionWithReply:";
    static constexpr std::string_view isExtensionConnectedSelector = "isExtensionConnectedWithReply:";
    static constexpr std::string_view getExtensionSyncStatusSelector = "getExtensionSyncStatusWithReply:";
    static constexpr std::string_view getExtensionRuntimeStatusSelector = "getExtensionRuntimeStatusWithReply:";
    static constexpr std::string_view requestExtensionRuntimeRefreshSelector =
        "requestExtensionRuntimeRefreshWithReply:";
    static constexpr std::string_view subscribeToActivitySelector = "subscribeToActivity:withReply:";
    static constexpr std::string_view unsubscribeFromActivitySelector = "unsubscribeFromActivityWithReply:";
    static constexpr std::string_view pauseActivityStreamSelector = "pauseActivityStreamWithReply:";
    static constexpr std::string_view resumeActivityStreamSelector = "resumeActivityStreamWithReply:";
    static constexpr std::string_view queryActivitySelector = "queryActivity:limit:offset:withReply:";
    static constexpr std::string_view getActivityCountSelector = "getActivityCount:withReply:";
    static constexpr std::string_view clearActivitySelector = "clearActivityWithReply:";
    static constexpr std::string_view getSettingsSelector = "getSettingsWithReply:";
    static constexpr std::string_view getRecoveryInfoSelector = "getRecoveryInfoWithReply:";
    static constexpr std::string_view acknowledgeRecoverySelector = "acknowledgeRecoveryWithReply:";
    static constexpr std::string_view updateSettingsSelector = "updateSettings:withReply:";
    static constexpr std::string_view getStatsSelector = "getStats:withReply:";
    static constexpr std::string_view getProfilesSelector = "getProfilesWithReply:";
    static constexpr std::string_view updateProfileSelector = "updateProfile:withReply:";
    static constexpr std::string_view getProfileIDsWithRulesSelector = "getProfileIDsWithRulesWithReply:";
    static constexpr std::string_view findOrCreateProfileSelector = "findOrCreateProfileWithBundlePath:withReply:";
    static constexpr std::string_view getSigningInfoSelector = "getSigningInfoWithBundlePath:withReply:";
    static constexpr std::string_view migrateRulesIdentitySelector =
        "migrateRulesIdentityWithProfileID:identityTier:identityValue:withReply:";

    static const IpcInterface& interface();
    // Calls the target for one message that fits interface(); each reply
    // closure sends the message's reply in the form the table gives.
    static void deliver(AppDaemonProtocol& target, IpcMessage message);

    virtual ~AppDaemonProtocol() = default;

    virtual void getRules(DataReply reply) = 0;
    virtual void getEffectivePolicy(DataReply reply) = 0;
    virtual void explainEffectivePolicy(Bytes activityEvent, DataReply reply) = 0;
    virtual void getAlertDetail(std::string occurrenceID, DataReply reply) = 0;
    virtual void subscribeToAlerts(BoolErrorReply reply) = 0;
    virtual void unsubscribeFromAlerts(BoolErrorReply reply) = 0;
    virtual void getAlertSuppressions(std::string occurrenceID, DataReply reply) = 0;
    virtual void createAlertSuppression(std::string occurrenceID, std::string scope, DataReply reply) = 0;
    virtual void deleteAlertSuppression(std::string suppressionID, BoolErrorReply reply) = 0;
    virtual void addRule(Bytes rule, DataReply reply) = 0;
    virtual void addRules(Bytes rules, DataReply reply) = 0;
    virtual void updateRule(Bytes rule, BoolErrorReply reply) = 0;
    virtual void deleteRule(std::string ruleID, BoolErrorReply reply) = 0;
    virtual void getAppliedProtectionPacks(DataReply reply) = 0;
    virtual void getCompiledProtectionPackDetail(std::string appliedPackID, DataReply reply) = 0;
    virtual void applyProtectionPack(Bytes request, DataReply reply) = 0;
    virtual void removeProtectionPack(std::string appliedPackID, BoolErrorReply reply) = 0;
    virtual void ping(TextReply reply) = 0;
    virtual void getDaemonVersion(TextReply reply) = 0;
    virtual void isExtensionConnected(BoolReply reply) = 0;
    virtual void getExtensionSyncStatus(TextReply reply) = 0;
    virtual void getExtensionRuntimeStatus(TextReply reply) = 0;
    virtual void requestExtensionRuntimeRefresh(BoolReply reply) = 0;
    virtual void subscribeToActivity(Bytes filter, BoolErrorReply reply) = 0;
    virtual void unsubscribeFromActivity(BoolErrorReply reply) = 0;
    virtual void pauseActivityStream(BoolErrorReply reply) = 0;
    virtual void resumeActivityStream(BoolErrorReply reply) = 0;
    virtual void queryActivity(Bytes filter, std::int64_t limit, std::int64_t offset, PageReply reply) = 0;
    virtual void getActivityCount(Bytes filter, CountReply reply) = 0;
    virtual void clearActivity(BoolErrorReply reply) = 0;
    virtual void getSettings(DataReply reply) = 0;
    virtual void getRecoveryInfo(DataReply reply) = 0;
    virtual void acknowledgeRecovery(BoolErrorReply reply) = 0;
    virtual void updateSettings(Bytes settings, BoolErrorReply reply) = 0;
    virtual void getStats(std::string period, DataReply reply) = 0;
    virtual void getProfiles(DataReply reply) = 0;
    virtual void updateProfile(Bytes profile, DataReply reply) = 0;
    virtual void getProfileIDsWithRules(DataReply reply) = 0;
    virtual void findOrCreateProfile(std::string bundlePath, DataReply reply) = 0;
    virtual void getSigningInfo(std::string bundlePath, DataReply reply) = 0;
    virtual void migrateRulesIdentity(std::string profileID, std::string identityTier, std::string identityValue,
                                      MigrationReply reply) = 0;
};

} // namespace pellmark
