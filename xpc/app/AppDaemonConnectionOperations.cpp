// The typed operations: each names its selector, builds its arguments,
// picks the table and reply adapter of its reply's shape, and turns the
// reply into its result.
#include <string_view>

#include "foundation/coding/JsonCoding.hpp"
#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/app/AppDaemonConnectionRequestCore.hpp"

namespace pellmark {
namespace {

using P = AppDaemonProtocol;
using Adapters = DaemonReplyAdapters;
using MakeError = DaemonError (*)(std::string);

// A view over the bytes, made without copying. It is valid only while data lives, which holds
// because each caller decodes at once.
std::string_view textOf(const Bytes& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

template <class V>
V decodeJson(const Bytes& data, MakeError makeError, std::string_view prefix) {
    // Any std::exception from decoding becomes a DaemonError of the caller's kind, whose text is
    // the prefix followed by the decoder's message. For example, a bad rules reply fails with
    // connectionFailed and the text "Failed to decode rules: " plus that message.
    try {
        return json::decode<V>(textOf(data));
    } catch (const std::exception& error) {
        throw makeError(std::string(prefix) + error.what());
    }
}

template <class V>
std::function<V(Bytes)> decoding(MakeError makeError, std::string_view prefix) {
    // The prefix is captured as a view, so it must outlive the returned function; every caller
    // here passes a string literal.
    return [makeError, prefix](Bytes data) { return decodeJson<V>(data, makeError, prefix); };
}

// Empty data is the absent result.
template <class V>
std::function<std::optional<V>(Bytes)> decodingOptional(std::string_view prefix) {
    return [prefix](Bytes data) -> std::optional<V> {
        if (data.empty()) return std::nullopt;
        // Decode failures are always reported as connectionFailed; only the prefix varies.
        return decodeJson<V>(data, &DaemonError::connectionFailed, prefix);
    };
}

// Empty data is the empty list.
template <class V>
std::function<V(Bytes)> decodingListUnlessEmpty(std::string_view prefix) {
    return [prefix](Bytes data) {
        // Empty data gives the default value, which for the list types used here is an empty list.
        if (data.empty()) return V{};
        return decodeJson<V>(data, &DaemonError::connectionFailed, prefix);
    };
}

template <class T>
IpcArguments jsonArgument(const T& value) {
    // The value is encoded as JSON text and sent as one data argument, not as text.
    const std::string text = json::encode(value);
    return argumentList(IpcArgument::data(Bytes(text.begin(), text.end())));
}

std::function<IpcArguments()> noArguments() {
    return [] { return IpcArguments{}; };
}

std::function<IpcArguments()> textArguments(std::vector<std::string> texts) {
    // The texts are moved into the closure, so the arguments can be built later, whenever request
    // calls it.
    return [texts = std::move(texts)] {
        IpcArguments arguments;
        for (const std::string& text : texts) arguments.push_back(IpcArgument::text(text));
        return arguments;
    };
}

std::function<Nothing(bool)> falseFails(DaemonError error) {
    // A false reply throws the given error from the produce step, and true maps to Nothing. For
    // example, updateRule answered with false fails with ruleUpdateFailed.
    return [error](bool flag) {
        if (!flag) throw error;
        return Nothing{};
    };
}

DaemonError noData() { return DaemonError::connectionFailed("No data returned"); }

} // namespace

// The common shape of a request: the data table, a reply whose data must be present (otherwise the
// no-data error), and a JSON decode into the result type, whose failure is connectionFailed with
// the rules prefix.
void AppDaemonConnection::getRules(DaemonCompletion<std::vector<Rule>> done) {
    request<Bytes, std::vector<Rule>>(pendingCalls_.data, P::getRulesSelector, noArguments(), Adapters::dataRequired(noData()),
                                      decoding<std::vector<Rule>>(&DaemonError::connectionFailed,
                                                                  "Failed to decode rules: "),
                                      std::move(done));
}

void AppDaemonConnection::getEffectivePolicy(DaemonCompletion<std::vector<EffectivePolicyEntry>> done) {
    request<Bytes, std::vector<EffectivePolicyEntry>>(
        pendingCalls_.data, P::getEffectivePolicySelector, noArguments(), Adapters::dataRequired(noData()),
        decoding<std::vector<EffectivePolicyEntry>>(&DaemonError::connectionFailed,
                                                    "Failed to decode effective policy: "),
        std::move(done));
}

void AppDaemonConnection::explainEffectivePolicy(ActivityEvent event,
                                                 DaemonCompletion<EffectivePolicyExplanation> done) {
    // The event is captured by value and encoded as JSON only when the arguments are built.
    request<Bytes, EffectivePolicyExplanation>(
        pendingCalls_.data, P::explainEffectivePolicySelector, [event] { return jsonArgument(event); },
        Adapters::dataRequired(noData()),
        decoding<EffectivePolicyExplanation>(&DaemonError::connectionFailed,
                                             "Failed to decode effective policy explanation: "),
        std::move(done));
}

void AppDaemonConnection::getAlertDetail(UUID occurrenceID, DaemonCompletion<std::optional<AlertDetail>> done) {
    // The adapter accepts a reply without data, and empty data decodes to nullopt, so an empty
    // reply gives an absent detail rather than an error.
    request<Bytes, std::optional<AlertDetail>>(pendingCalls_.data, P::getAlertDetailSelector,
                                               textArguments({occurrenceID.uuidString()}), Adapters::dataOptional(),
                                               decodingOptional<AlertDetail>(
                                                   "Failed to decode alert detail: "),
                                               std::move(done));
}

void AppDaemonConnection::getAlertSuppressions(UUID occurrenceID,
                                               DaemonCompletion<std::vector<AlertSuppression>> done) {
    request<Bytes, std::vector<AlertSuppression>>(
        pendingCalls_.data, P::getAlertSuppressionsSelector, textArguments({occurrenceID.uuidString()}),
        Adapters::dataRequired(noData()),
        decoding<std::vector<AlertSuppression>>(&DaemonError::connectionFailed, "Failed to decode alert suppressions: "),
        std::move(done));
}

void AppDaemonConnection::createAlertSuppression(UUID occurrenceID, AlertSuppressionScope scope,
                                                 DaemonCompletion<AlertSuppression> done) {
    // Two text arguments, in order: the occurrence identifier, then the raw value of the scope.
    request<Bytes, AlertSuppression>(
        pendingCalls_.data, P::createAlertSuppressionSelector,
        textArguments({occurrenceID.uuidString(), std::string(rawValue(scope))}), Adapters::dataRequired(noData()),
        decoding<AlertSuppression>(&DaemonError::connectionFailed, "Failed to decode alert suppression: "),
        std::move(done));
}

void AppDaemonConnection::deleteAlertSuppression(UUID id, DaemonCompletion<Nothing> done) {
    // The adapter is handed invalidArgument as its failure. produce ignores the bytes it receives,
    // so success carries Nothing.
    request<Bytes, Nothing>(
        pendingCalls_.data, P::deleteAlertSuppressionSelector, textArguments({id.uuidString()}),
        Adapters::flagToNothing(DaemonError::invalidArgument("Unknown alert suppression ID")),
        [](Bytes) { return Nothing{}; }, std::move(done));
}

void AppDaemonConnection::addRule(Rule rule, DaemonCompletion<AddRuleResult> done) {
    // Both a missing reply and a decode failure are reported as ruleCreationFailed, unlike most
    // data requests.
    request<Bytes, AddRuleResult>(
        pendingCalls_.data, P::addRuleSelector, [rule] { return jsonArgument(rule); },
        Adapters::dataRequired(DaemonError::ruleCreationFailed("Daemon rejected rule")),
        decoding<AddRuleResult>(&DaemonError::ruleCreationFailed, "Failed to decode AddRuleResult: "), std::move(done));
}

void AppDaemonConnection::addRules(std::vector<Rule> rules, DaemonCompletion<std::vector<AddRuleResult>> done) {
    // The whole list is sent as one JSON argument, and failures are ruleCreationFailed, as for
    // addRule.
    request<Bytes, std::vector<AddRuleResult>>(
        pendingCalls_.data, P::addRulesSelector, [rules] { return jsonArgument(rules); },
        Adapters::dataRequired(DaemonError::ruleCreationFailed("Daemon rejected rules")),
        decoding<std::vector<AddRuleResult>>(&DaemonError::ruleCreationFailed, "Failed to decode [AddRuleResult]: "),
        std::move(done));
}

void AppDaemonConnection::updateRule(Rule rule, DaemonCompletion<Nothing> done) {
    // Uses the boolean table: the daemon answers with a flag, and false becomes ruleUpdateFailed
    // through falseFails.
    request<bool, Nothing>(pendingCalls_.boolean, P::updateRuleSelector, [rule] { return jsonArgument(rule); },
                           Adapters::flag(),
                           falseFails(DaemonError::ruleUpdateFailed("Rule not found or validation failed")),
                           std::move(done));
}

void AppDaemonConnection::deleteRule(UUID id, DaemonCompletion<Nothing> done) {
    // The identifier goes as text, and a false reply becomes ruleDeletionFailed.
    request<bool, Nothing>(pendingCalls_.boolean, P::deleteRuleSelector, textArguments({id.uuidString()}), Adapters::flag(),
                           falseFails(DaemonError::ruleDeletionFailed("Failed to delete rule")), std::move(done));
}

void AppDaemonConnection::getAppliedProtectionPacks(DaemonCompletion<std::vector<AppliedProtectionPack>> done) {
    // The adapter accepts a reply without data, and empty data gives an empty list; only non-empty
    // data is decoded.
    request<Bytes, std::vector<AppliedProtectionPack>>(
        pendingCalls_.data, P::getAppliedProtectionPacksSelector, noArguments(), Adapters::dataOptional(),
        decodingListUnlessEmpty<std::vector<AppliedProtectionPack>>("Failed to decode applied protection packs: "),
        std::move(done));
}

void AppDaemonConnection::getCompiledProtectionPackDetail(
    UUID id, DaemonCompletion<std::optional<CompiledProtectionPackDetail>> done) {
    // Same optional shape as getAlertDetail: empty data gives nullopt.
    request<Bytes, std::optional<CompiledProtectionPackDetail>>(
        pendingCalls_.data, P::getCompiledProtectionPackDetailSelector, textArguments({id.uuidString()}),
        Adapters::dataOptional(),
        decodingOptional<CompiledProtectionPackDetail>("Failed to decode protection pack detail: "),
        std::move(done));
}

void AppDaemonConnection::applyProtectionPack(ApplyProtectionPackRequest packRequest,
                                              DaemonCompletion<AppliedProtectionPack> done) {
    // The request is encoded as JSON, and a missing reply is the generic no-data error.
    request<Bytes, AppliedProtectionPack>(
        pendingCalls_.data, P::applyProtectionPackSelector, [packRequest] { return jsonArgument(packRequest); },
        Adapters::dataRequired(noData()),
        decoding<AppliedProtectionPack>(&DaemonError::connectionFailed, "Failed to decode applied protection pack: "),
        std::move(done));
}

void AppDaemonConnection::removeProtectionPack(UUID id, DaemonCompletion<bool> done) {
    // The flag is passed through unchanged: false is a result here, not an error.
    request<bool, bool>(pendingCalls_.boolean, P::removeProtectionPackSelector, textArguments({id.uuidString()}),
                        Adapters::flag(), [](bool flag) { return flag; }, std::move(done));
}

void AppDaemonConnection::getDaemonVersion(DaemonCompletion<std::string> done) {
    // The trailing true is the retried flag; ping uses the same reply shape but passes none and is
    // sent once.
    request<std::string, std::string>(pendingCalls_.string, P::getDaemonVersionSelector, noArguments(), Adapters::text(),
                                      [](std::string text) { return text; }, std::move(done), true);
}

void AppDaemonConnection::isExtensionConnected(DaemonCompletion<bool> done) {
    // Also a boolean reply, but read through flagOnly rather than flag, and the value is returned
    // as is.
    request<bool, bool>(pendingCalls_.boolean, P::isExtensionConnectedSelector, noArguments(), Adapters::flagOnly(),
                        [](bool flag) { return flag; }, std::move(done));
}

void AppDaemonConnection::getExtensionSyncStatus(DaemonCompletion<ExtensionSyncStatus> done) {
    request<std::string, ExtensionSyncStatus>(
        pendingCalls_.string, P::getExtensionSyncStatusSelector, noArguments(), Adapters::text(),
        [](std::string text) {
            // Any text that names no case becomes disconnected instead of failing the call.
            return enumFromRaw<ExtensionSyncStatus>(text).value_or(ExtensionSyncStatus::disconnected);
        },
        std::move(done));
}

void AppDaemonConnection::getExtensionRuntimeStatus(DaemonCompletion<ExtensionRuntimeStatus> done) {
    request<std::string, ExtensionRuntimeStatus>(
        pendingCalls_.string, P::getExtensionRuntimeStatusSelector, noArguments(), Adapters::text(),
        [](std::string text) {
            // Any text that names no case becomes unknown instead of failing the call.
            return enumFromRaw<ExtensionRuntimeStatus>(text).value_or(ExtensionRuntimeStatus::unknown);
        },
        std::move(done));
}

void AppDaemonConnection::requestExtensionRuntimeRefresh(DaemonCompletion<bool> done) {
    // As with isExtensionConnected, the flag is returned unchanged.
    request<bool, bool>(pendingCalls_.boolean, P::requestExtensionRuntimeRefreshSelector, noArguments(), Adapters::flagOnly(),
                        [](bool flag) { return flag; }, std::move(done));
}

void AppDaemonConnection::queryActivity(ActivityFilter filter, std::int64_t limit, std::int64_t offset,
                                        DaemonCompletion<ActivityPage> done) {
    using Query = AppPendingCallTracker::ActivityQueryResult;
    // The arguments, in order, are the filter as JSON data, then limit and offset as 64-bit
    // integers. The page pairs the decoded events with the count from the reply, which is the
    // daemon's figure, not the number of events decoded.
    request<Query, ActivityPage>(
        pendingCalls_.activityQuery, P::queryActivitySelector,
        [filter, limit, offset] {
            IpcArguments arguments = jsonArgument(filter);
            arguments.push_back(IpcArgument::int64(limit));
            arguments.push_back(IpcArgument::int64(offset));
            return arguments;
        },
        Adapters::activityQuery(),
        [](Query query) {
            return ActivityPage{decodeJson<std::vector<ActivityEvent>>(query.data, &DaemonError::connectionFailed,
                                                                       "Failed to decode activity events: "),
                                query.count};
        },
        std::move(done));
}

void AppDaemonConnection::getActivityCount(ActivityFilter filter, DaemonCompletion<std::int64_t> done) {
    // Only the filter is sent, and the integer the count adapter yields is passed through as is.
    request<std::int64_t, std::int64_t>(pendingCalls_.integer, P::getActivityCountSelector,
                                        [filter] { return jsonArgument(filter); }, Adapters::count(),
                                        [](std::int64_t count) { return count; }, std::move(done));
}

void AppDaemonConnection::clearActivity(DaemonCompletion<Nothing> done) {
    // A false reply from the daemon becomes connectionFailed with the clearing text.
    request<bool, Nothing>(pendingCalls_.boolean, P::clearActivitySelector, noArguments(), Adapters::flag(),
                           falseFails(DaemonError::connectionFailed("Failed to clear activity events")),
                           std::move(done));
}

void AppDaemonConnection::getStats(StatsPeriod period, DaemonCompletion<StatsSnapshot> done) {
    // The period is sent as its raw text value.
    request<Bytes, StatsSnapshot>(pendingCalls_.data, P::getStatsSelector, textArguments({std::string(rawValue(period))}),
                                  Adapters::dataRequired(noData()),
                                  decoding<StatsSnapshot>(&DaemonError::connectionFailed, "Failed to decode stats: "),
                                  std::move(done));
}

void AppDaemonConnection::getSettings(DaemonCompletion<AppSettings> done) {
    // The data is required and decoded into settings; a missing reply fails with the no-data
    // error.
    request<Bytes, AppSettings>(pendingCalls_.data, P::getSettingsSelector, noArguments(), Adapters::dataRequired(noData()),
                                decoding<AppSettings>(&DaemonError::connectionFailed, "Failed to decode settings: "),
                                std::move(done));
}

void AppDaemonConnection::getRecoveryInfo(DaemonCompletion<std::optional<DatabaseRecoveryInfo>> done) {
    // No data is a failure; empty data is "no recovery notice".
    request<Bytes, std::optional<DatabaseRecoveryInfo>>(
        pendingCalls_.data, P::getRecoveryInfoSelector, noArguments(), Adapters::dataRequired(noData()),
        decodingOptional<DatabaseRecoveryInfo>("Failed to decode recovery info: "), std::move(done));
}

void AppDaemonConnection::acknowledgeRecovery(DaemonCompletion<Nothing> done) {
    // A false reply becomes connectionFailed with the acknowledgement text.
    request<bool, Nothing>(pendingCalls_.boolean, P::acknowledgeRecoverySelector, noArguments(), Adapters::flag(),
                           falseFails(DaemonError::connectionFailed("Failed to acknowledge recovery")),
                           std::move(done));
}

void AppDaemonConnection::updateSettings(AppSettings settings, DaemonCompletion<Nothing> done) {
    // The settings are encoded as JSON when the arguments are built, and a false reply becomes
    // connectionFailed.
    request<bool, Nothing>(pendingCalls_.boolean, P::updateSettingsSelector, [settings] { return jsonArgument(settings); },
                           Adapters::flag(), falseFails(DaemonError::connectionFailed("Failed to update settings")),
                           std::move(done));
}

void AppDaemonConnection::getProfiles(DaemonCompletion<std::vector<ApplicationProfile>> done) {
    // As with protection packs, empty data gives an empty list rather than an error.
    request<Bytes, std::vector<ApplicationProfile>>(
        pendingCalls_.data, P::getProfilesSelector, noArguments(), Adapters::dataOptional(),
        decodingListUnlessEmpty<std::vector<ApplicationProfile>>("Failed to decode profiles: "), std::move(done));
}

void AppDaemonConnection::getProfileIDsWithRules(DaemonCompletion<std::set<UUID>> done) {
    request<Bytes, std::set<UUID>>(
        pendingCalls_.data, P::getProfileIDsWithRulesSelector, noArguments(), Adapters::dataOptional(),
        [](Bytes data) {
            // Empty data returns the empty set before any decoding, and a decode failure of
            // non-empty data is connectionFailed.
            std::set<UUID> ids;
            if (data.empty()) return ids;
            // Texts that are no identifier are skipped; repeats collapse.
            for (const std::string& text : decodeJson<std::vector<std::string>>(
                     data, &DaemonError::connectionFailed, "Failed to decode profile IDs: ")) {
                if (const auto id = UUID::fromString(text)) ids.insert(*id);
            }
            return ids;
        },
        std::move(done));
}

void AppDaemonConnection::findOrCreateProfile(std::string bundlePath, DaemonCompletion<ApplicationProfile> done) {
    // The bundle path is the single text argument, and both kinds of failure are
    // profileCreationFailed.
    request<Bytes, ApplicationProfile>(
        pendingCalls_.data, P::findOrCreateProfileSelector, textArguments({std::move(bundlePath)}),
        Adapters::dataRequired(DaemonError::profileCreationFailed("No data returned")),
        decoding<ApplicationProfile>(&DaemonError::profileCreationFailed, "Failed to decode profile: "),
        std::move(done));
}

void AppDaemonConnection::updateProfile(ApplicationProfile profile, DaemonCompletion<ApplicationProfile> done) {
    // Both kinds of failure are profileUpdateFailed. The result is the profile decoded from the
    // reply, not the one that was sent.
    request<Bytes, ApplicationProfile>(
        pendingCalls_.data, P::updateProfileSelector, [profile] { return jsonArgument(profile); },
        Adapters::dataRequired(DaemonError::profileUpdateFailed("No data returned")),
        decoding<ApplicationProfile>(&DaemonError::profileUpdateFailed, "Failed to decode profile: "), std::move(done));
}

// The arguments are the profile identifier, the raw tier value and the identity value. The request
// is not retried, and its errors go through mapMigrationReplyError rather than the default
// mapping.
void AppDaemonConnection::migrateRulesIdentity(UUID profileID, IdentityTier toTier, std::string identityValue,
                                               DaemonCompletion<std::int64_t> done) {
    // Bounded by the request time limit like every other request, so a
    // daemon that never answers cannot leave the rule editor waiting.
    request<std::int64_t, std::int64_t>(
        pendingCalls_.integer, P::migrateRulesIdentitySelector,
        textArguments({profileID.uuidString(), std::string(rawValue(toTier)), std::move(identityValue)}),
        Adapters::migration(), [](std::int64_t count) { return count; }, std::move(done), false,
        &mapMigrationReplyError);
}

void AppDaemonConnection::ping(DaemonCompletion<std::string> done) {
    // Sent once: unlike getDaemonVersion, ping passes no retried flag.
    request<std::string, std::string>(pendingCalls_.string, P::pingSelector, noArguments(), Adapters::text(),
                                      [](std::string text) { return text; }, std::move(done));
}

void AppDaemonConnection::getSigningInfo(std::string bundlePath, DaemonCompletion<SignatureValidationResult> done) {
    // The bundle path is the only argument, and the reply is decoded like the other required-data
    // replies.
    request<Bytes, SignatureValidationResult>(
        pendingCalls_.data, P::getSigningInfoSelector, textArguments({std::move(bundlePath)}), Adapters::dataRequired(noData()),
        decoding<SignatureValidationResult>(&DaemonError::connectionFailed, "Failed to decode signing info: "),
        std::move(done));
}

} // namespace pellmark
