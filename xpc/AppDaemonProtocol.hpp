// The interface the daemon serves to the application on the service
// "dev.dromlex.tolvane.daemon": its selectors in declared order, the kinds of
// their arguments and replies (interface(), the message table both ends
// check every message against), and the reply forms as argument lists, so
// the daemon builds its answers and the application reads them from one
// place.
//
// Payloads: data arguments and replies are the UTF-8 bytes of one JSON
// document (default coding: keys are field names, dates seconds since
// 2001-01-01, bytes Base64, identifiers upper-case text); texts carry
// identifiers, raw texts of enumerations, paths and status texts. An error
// travels as an error object (see ErrorObjectArgument.hpp); when present,
// the other reply arguments carry nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"
#include "core/model/ErrorObject.hpp"
#include "platform/ipc/IpcArgument.hpp"
#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

struct AppDaemonProtocol {
    static constexpr std::string_view getRules = "getRulesWithReply:";
    static constexpr std::string_view getEffectivePolicy = "getEffectivePolicyWithReply:";
    static constexpr std::string_view explainEffectivePolicy = "explainEffectivePolicyFor:withReply:";
    static constexpr std::string_view getAlertDetail = "getAlertDetailWithId:withReply:";
    static constexpr std::string_view subscribeToAlerts = "subscribeToAlertsWithReply:";
    static constexpr std::string_view unsubscribeFromAlerts = "unsubscribeFromAlertsWithReply:";
    static constexpr std::string_view getAlertSuppressions = "getAlertSuppressionsWithOccurrenceID:withReply:";
    static constexpr std::string_view createAlertSuppression =
        "createAlertSuppressionWithOccurrenceID:scope:withReply:";
    static constexpr std::string_view deleteAlertSuppression = "deleteAlertSuppressionWithId:withReply:";
    static constexpr std::string_view addRule = "addRule:withReply:";
    static constexpr std::string_view addRules = "addRules:withReply:";
    static constexpr std::string_view updateRule = "updateRule:withReply:";
    static constexpr std::string_view deleteRule = "deleteRuleWithId:withReply:";
    static constexpr std::string_view getAppliedProtectionPacks = "getAppliedProtectionPacksWithReply:";
    static constexpr std::string_view getCompiledProtectionPackDetail =
        "getCompiledProtectionPackDetailWithId:withReply:";
    static constexpr std::string_view applyProtectionPack = "applyProtectionPack:withReply:";
    static constexpr std::string_view removeProtectionPack = "removeProtectionPackWithId:withReply:";
    static constexpr std::string_view ping = "pingWithReply:";
    static constexpr std::string_view getDaemonVersion = "getDaemonVersionWithReply:";
    static constexpr std::string_view isExtensionConnected = "isExtensionConnectedWithReply:";
    static constexpr std::string_view getExtensionSyncStatus = "getExtensionSyncStatusWithReply:";
    static constexpr std::string_view getExtensionRuntimeStatus = "getExtensionRuntimeStatusWithReply:";
    static constexpr std::string_view requestExtensionRuntimeRefresh = "requestExtensionRuntimeRefreshWithReply:";
    static constexpr std::string_view subscribeToActivity = "subscribeToActivity:withReply:";
    static constexpr std::string_view unsubscribeFromActivity = "unsubscribeFromActivityWithReply:";
    static constexpr std::string_view pauseActivityStream = "pauseActivityStreamWithReply:";
    static constexpr std::string_view resumeActivityStream = "resumeActivityStreamWithReply:";
    static constexpr std::string_view queryActivity = "queryActivity:limit:offset:withReply:";
    static constexpr std::string_view getActivityCount = "getActivityCount:withReply:";
    static constexpr std::string_view clearActivity = "clearActivityWithReply:";
    static constexpr std::string_view getSettings = "getSettingsWithReply:";
    static constexpr std::string_view getRecoveryInfo = "getRecoveryInfoWithReply:";
    static constexpr std::string_view acknowledgeRecovery = "acknowledgeRecoveryWithReply:";
    static constexpr std::string_view updateSettings = "updateSettings:withReply:";
    static constexpr std::string_view getStats = "getStats:withReply:";
    static constexpr std::string_view getProfiles = "getProfilesWithReply:";
    static constexpr std::string_view updateProfile = "updateProfile:withReply:";
    static constexpr std::string_view getProfileIDsWithRules = "getProfileIDsWithRulesWithReply:";
    static constexpr std::string_view findOrCreateProfile = "findOrCreateProfileWithBundlePath:withReply:";
    static constexpr std::string_view getSigningInfo = "getSigningInfoWithBundlePath:withReply:";
    static constexpr std::string_view migrateRulesIdentity =
        "migrateRulesIdentityWithProfileID:identityTier:identityValue:withReply:";

    // The shapes of the replies. Every selector's reply is one of these.
    enum class ReplyForm {
        dataError,      // (data?, error?)
        flagError,      // (flag, error?)
        textOnly,       // (text?)
        flagOnly,       // (flag)
        dataCountError, // (data?, count, error?)  queryActivity
        countError,     // (count, error?)         getActivityCount
        flagCountError, // (flag, count, error?)   migrateRulesIdentity
    };

    static const IpcInterface& interface();
    // The reply form of a selector of interface(); nullopt for any other.
    static std::optional<ReplyForm> replyForm(std::string_view selector);

    // Reply argument lists, as the daemon sends them. The daemon never
    // sends data (or true, or a count) together with an error; these do not
    // enforce that, so a test peer can send what a faulty daemon would.
    static IpcArguments dataReply(std::optional<Bytes> data, std::optional<ErrorObject> error = std::nullopt);
    static IpcArguments flagReply(bool flag, std::optional<ErrorObject> error = std::nullopt);
    static IpcArguments textReply(std::optional<std::string> text);
    static IpcArguments flagOnlyReply(bool flag);
    static IpcArguments dataCountReply(std::optional<Bytes> data, std::int64_t count,
                                       std::optional<ErrorObject> error = std::nullopt);
    static IpcArguments countReply(std::int64_t count, std::optional<ErrorObject> error = std::nullopt);
    static IpcArguments flagCountReply(bool flag, std::int64_t count, std::optional<ErrorObject> error = std::nullopt);
};

} // namespace pellmark
