/*
 * Describes the application-to-daemon interface with one table, entries(), where each entry pairs
 * a selector with its argument kinds, its reply form and a function that calls the matching
 * handler. interface() builds the IpcInterface from that table, and deliver() builds a selector
 * lookup from it, so the interface description and the dispatch cannot list different selectors.
 * Each delivery function takes its arguments out of the message and passes the handler a reply
 * closure made by one of the reply helpers. Those closures send the reply in the table's form and
 * clear the other values whenever an error is present. Both derived structures are function-local
 * statics, built on the first call.
 */
#include "xpc/AppDaemonProtocol.hpp"

#include <unordered_map>

#include "xpc/ErrorObjectArgument.hpp"

namespace pellmark {

// Named, not anonymous: unity builds put this file beside other message
// tables with helpers of the same names.
namespace app_daemon_table {

using Arguments = std::vector<ArgumentDescription>;

// These are the argument kinds the tables below are made of; optionalData and optionalError are
// the two kinds that dataArgument and errorArgument may send as absent.
const ArgumentDescription text{ArgumentKind::text};
const ArgumentDescription data{ArgumentKind::data};
const ArgumentDescription int64{ArgumentKind::int64};
const ArgumentDescription flag{ArgumentKind::boolean};
const ArgumentDescription optionalData{ArgumentKind::data, true};
const ArgumentDescription optionalError{ArgumentKind::dictionary, true};

// The reply forms, as the reply block's arguments.
const Arguments dataReply{optionalData, optionalError};
// Each reply list follows the parameter order of the closure type of the same name in the header;
// for example, pageReply is (page, total, error), just as PageReply is.
const Arguments boolErrorReply{flag, optionalError};
const Arguments textReply{text};
const Arguments boolReply{flag};
const Arguments pageReply{optionalData, int64, optionalError};
const Arguments countReply{int64, optionalError};
const Arguments migrationReply{flag, int64, optionalError};

// An empty Error is sent as errorObjectArgument(nullopt); a present one is first turned into an
// ErrorObject.
IpcArgument errorArgument(const AppDaemonProtocol::Error& error) {
    return errorObjectArgument(error ? std::optional<ErrorObject>(error->toErrorObject()) : std::nullopt);
}

// Only an empty optional becomes absent; an engaged but zero-length Bytes is still sent as data,
// which keeps absent and empty as different replies.
IpcArgument dataArgument(std::optional<Bytes> bytes) {
    return bytes ? IpcArgument::data(std::move(*bytes)) : IpcArgument::absent();
}

// The closure captures its own copy of the message's reply object, so a handler may keep it and
// answer after deliver() has returned and the message is gone. Dereferencing reply assumes the
// message carries one, which holds for every selector in the table.
AppDaemonProtocol::DataReply dataReplyTo(const IpcMessage& message) {
    return [reply = *message.reply](std::optional<Bytes> bytes, AppDaemonProtocol::Error error) {
        // Data and an error never travel together.
        if (error) bytes.reset();
        // For example, (some bytes, error) goes out as (absent, error object), and (bytes, no
        // error) goes out as (data, absent).
        reply.send(argumentList(dataArgument(std::move(bytes)), errorArgument(error)));
    };
}

AppDaemonProtocol::BoolErrorReply boolErrorReplyTo(const IpcMessage& message) {
    return [reply = *message.reply](bool value, AppDaemonProtocol::Error error) {
        // A handler that passes (true, error) still sends false, so a true flag never arrives
        // together with an error.
        reply.send(argumentList(IpcArgument::boolean(value && !error), errorArgument(error)));
    };
}

AppDaemonProtocol::TextReply textReplyTo(const IpcMessage& message) {
    // Text replies have no error slot, so whatever string the handler gives is sent as it is.
    return [reply = *message.reply](std::string value) { reply.send(argumentList(IpcArgument::text(std::move(value)))); };
}

AppDaemonProtocol::BoolReply boolReplyTo(const IpcMessage& message) {
    return [reply = *message.reply](bool value) { reply.send(argumentList(IpcArgument::boolean(value))); };
}

AppDaemonProtocol::PageReply pageReplyTo(const IpcMessage& message) {
    return [reply = *message.reply](std::optional<Bytes> bytes, std::int64_t total, AppDaemonProtocol::Error error) {
        // For example, (page, 42, error) is sent as (absent, 0, error object).
        if (error) {
            bytes.reset();
            total = 0;
        }
        reply.send(argumentList(dataArgument(std::move(bytes)), IpcArgument::int64(total), errorArgument(error)));
    };
}

AppDaemonProtocol::CountReply countReplyTo(const IpcMessage& message) {
    return [reply = *message.reply](std::int64_t count, AppDaemonProtocol::Error error) {
        // An error forces the count to 0, whatever the handler passed.
        reply.send(argumentList(IpcArgument::int64(error ? 0 : count), errorArgument(error)));
    };
}

AppDaemonProtocol::MigrationReply migrationReplyTo(const IpcMessage& message) {
    return [reply = *message.reply](bool value, std::int64_t count, AppDaemonProtocol::Error error) {
        // With an error, a migration reply always reads (false, 0, error object).
        if (error) {
            value = false;
            count = 0;
        }
        reply.send(argumentList(IpcArgument::boolean(value), IpcArgument::int64(count), errorArgument(error)));
    };
}

// These helpers dereference the argument without checking it, so they rely on the message having
// been checked against interface() so that the kind at each index matches the entry. The take
// helpers move the payload out, which is why delivery functions get the message by non-const
// reference.
Bytes takeData(IpcMessage& message, std::size_t index) { return std::move(*message.arguments[index].asData()); }
std::string takeText(IpcMessage& message, std::size_t index) { return std::move(*message.arguments[index].asText()); }
std::int64_t integerAt(const IpcMessage& message, std::size_t index) {
    return *message.arguments[index].asInteger();
}

using P = AppDaemonProtocol;
using Delivery = void (*)(P&, IpcMessage&);

// The reply field points at one of the namespace-scope reply lists above, and those lists outlive
// every table entry.
struct Entry {
    std::string_view selector;
    Arguments arguments;
    const Arguments* reply;
    Delivery deliver;
};

// In the order the interface declares its selectors.
const std::vector<Entry>& entries() {
    // The order of entries here becomes the order of selectors in interface(); deliver() looks
    // entries up by name only, so the order does not affect dispatch.
    static const std::vector<Entry> table{
        {P::getRulesSelector, {}, &dataReply, [](P& t, IpcMessage& m) { t.getRules(dataReplyTo(m)); }},
        {P::getEffectivePolicySelector, {}, &dataReply,
         [](P& t, IpcMessage& m) { t.getEffectivePolicy(dataReplyTo(m)); }},
        {P::explainEffectivePolicySelector, {data}, &dataReply,
         [](P& t, IpcMessage& m) { t.explainEffectivePolicy(takeData(m, 0), dataReplyTo(m)); }},
        {P::getAlertDetailSelector, {text}, &dataReply,
         [](P& t, IpcMessage& m) { t.getAlertDetail(takeText(m, 0), dataReplyTo(m)); }},
        {P::subscribeToAlertsSelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.subscribeToAlerts(boolErrorReplyTo(m)); }},
        {P::unsubscribeFromAlertsSelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.unsubscribeFromAlerts(boolErrorReplyTo(m)); }},
        {P::getAlertSuppressionsSelector, {text}, &dataReply,
         [](P& t, IpcMessage& m) { t.getAlertSuppressions(takeText(m, 0), dataReplyTo(m)); }},
        {P::createAlertSuppressionSelector, {text, text}, &dataReply,
         [](P& t, IpcMessage& m) { t.createAlertSuppression(takeText(m, 0), takeText(m, 1), dataReplyTo(m)); }},
        {P::deleteAlertSuppressionSelector, {text}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.deleteAlertSuppression(takeText(m, 0), boolErrorReplyTo(m)); }},
        {P::addRuleSelector, {data}, &dataReply,
         [](P& t, IpcMessage& m) { t.addRule(takeData(m, 0), dataReplyTo(m)); }},
        {P::addRulesSelector, {data}, &dataReply,
         [](P& t, IpcMessage& m) { t.addRules(takeData(m, 0), dataReplyTo(m)); }},
        {P::updateRuleSelector, {data}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.updateRule(takeData(m, 0), boolErrorReplyTo(m)); }},
        {P::deleteRuleSelector, {text}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.deleteRule(takeText(m, 0), boolErrorReplyTo(m)); }},
        {P::getAppliedProtectionPacksSelector, {}, &dataReply,
         [](P& t, IpcMessage& m) { t.getAppliedProtectionPacks(dataReplyTo(m)); }},
        {P::getCompiledProtectionPackDetailSelector, {text}, &dataReply,
         [](P& t, IpcMessage& m) { t.getCompiledProtectionPackDetail(takeText(m, 0), dataReplyTo(m)); }},
        {P::applyProtectionPackSelector, {data}, &dataReply,
         [](P& t, IpcMessage& m) { t.applyProtectionPack(takeData(m, 0), dataReplyTo(m)); }},
        {P::removeProtectionPackSelector, {text}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.removeProtectionPack(takeText(m, 0), boolErrorReplyTo(m)); }},
        {P::pingSelector, {}, &textReply, [](P& t, IpcMessage& m) { t.ping(textReplyTo(m)); }},
        {P::getDaemonVersionSelector, {}, &textReply, [](P& t, IpcMessage& m) { t.getDaemonVersion(textReplyTo(m)); }},
        {P::isExtensionConnectedSelector, {}, &boolReply,
         [](P& t, IpcMessage& m) { t.isExtensionConnected(boolReplyTo(m)); }},
        {P::getExtensionSyncStatusSelector, {}, &textReply,
         [](P& t, IpcMessage& m) { t.getExtensionSyncStatus(textReplyTo(m)); }},
        {P::getExtensionRuntimeStatusSelector, {}, &textReply,
         [](P& t, IpcMessage& m) { t.getExtensionRuntimeStatus(textReplyTo(m)); }},
        {P::requestExtensionRuntimeRefreshSelector, {}, &boolReply,
         [](P& t, IpcMessage& m) { t.requestExtensionRuntimeRefresh(boolReplyTo(m)); }},
        {P::subscribeToActivitySelector, {data}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.subscribeToActivity(takeData(m, 0), boolErrorReplyTo(m)); }},
        {P::unsubscribeFromActivitySelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.unsubscribeFromActivity(boolErrorReplyTo(m)); }},
        {P::pauseActivityStreamSelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.pauseActivityStream(boolErrorReplyTo(m)); }},
        {P::resumeActivityStreamSelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.resumeActivityStream(boolErrorReplyTo(m)); }},
        {P::queryActivitySelector, {data, int64, int64}, &pageReply,
         [](P& t, IpcMessage& m) {
             // Index 1 is the limit and index 2 the offset, in the same order as the selector's
             // parts; both are passed on without a range check.
             t.queryActivity(takeData(m, 0), integerAt(m, 1), integerAt(m, 2), pageReplyTo(m));
         }},
        {P::getActivityCountSelector, {data}, &countReply,
         [](P& t, IpcMessage& m) { t.getActivityCount(takeData(m, 0), countReplyTo(m)); }},
        {P::clearActivitySelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.clearActivity(boolErrorReplyTo(m)); }},
        {P::getSettingsSelector, {}, &dataReply, [](P& t, IpcMessage& m) { t.getSettings(dataReplyTo(m)); }},
        {P::getRecoveryInfoSelector, {}, &dataReply, [](P& t, IpcMessage& m) { t.getRecoveryInfo(dataReplyTo(m)); }},
        {P::acknowledgeRecoverySelector, {}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.acknowledgeRecovery(boolErrorReplyTo(m)); }},
        {P::updateSettingsSelector, {data}, &boolErrorReply,
         [](P& t, IpcMessage& m) { t.updateSettings(takeData(m, 0), boolErrorReplyTo(m)); }},
        {P::getStatsSelector, {text}, &dataReply,
         [](P& t, IpcMessage& m) { t.getStats(takeText(m, 0), dataReplyTo(m)); }},
        {P::getProfilesSelector, {}, &dataReply, [](P& t, IpcMessage& m) { t.getProfiles(dataReplyTo(m)); }},
        {P::updateProfileSelector, {data}, &dataReply,
         [](P& t, IpcMessage& m) { t.updateProfile(takeData(m, 0), dataReplyTo(m)); }},
        {P::getProfileIDsWithRulesSelector, {}, &dataReply,
         [](P& t, IpcMessage& m) { t.getProfileIDsWithRules(dataReplyTo(m)); }},
        {P::findOrCreateProfileSelector, {text}, &dataReply,
         [](P& t, IpcMessage& m) { t.findOrCreateProfile(takeText(m, 0), dataReplyTo(m)); }},
        {P::getSigningInfoSelector, {text}, &dataReply,
         [](P& t, IpcMessage& m) { t.getSigningInfo(takeText(m, 0), dataReplyTo(m)); }},
        {P::migrateRulesIdentitySelector, {text, text, text}, &migrationReply,
         [](P& t, IpcMessage& m) {
             // Function arguments are evaluated in an unspecified order, but each takeText reads a
             // different index, so the order of the three moves does not change the result.
             t.migrateRulesIdentity(takeText(m, 0), takeText(m, 1), takeText(m, 2), migrationReplyTo(m));
         }},
    };
    // A reference to the static table is returned, so the Entry objects and the string_views
    // inside them stay valid for the whole program.
    return table;
}

} // namespace app_daemon_table

// The lambda runs once, on the first call; later calls return the same object.
const IpcInterface& AppDaemonProtocol::interface() {
    static const IpcInterface description = [] {
        std::vector<SelectorDescription> selectors;
        for (const app_daemon_table::Entry& entry : app_daemon_table::entries()) {
            selectors.push_back(SelectorDescription::withReply(std::string(entry.selector), entry.arguments,
                                                               *entry.reply));
        }
        // "AppDaemonProtocol" is the interface name both ends see.
        return IpcInterface("AppDaemonProtocol", std::move(selectors));
    }();
    return description;
}

// The map's string_view keys point at the static constexpr selector constants, so the keys never
// dangle.
void AppDaemonProtocol::deliver(AppDaemonProtocol& target, IpcMessage message) {
    static const std::unordered_map<std::string_view, app_daemon_table::Delivery> bySelector = [] {
        std::unordered_map<std::string_view, app_daemon_table::Delivery> map;
        for (const app_daemon_table::Entry& entry : app_daemon_table::entries()) map.emplace(entry.selector, entry.deliver);
        return map;
    }();
    // A selector that is not in the table is dropped: no handler is called and no reply is sent.
    if (const auto found = bySelector.find(message.selector); found != bySelector.end()) {
        // The message is passed as an lvalue so the delivery function can move its arguments out
        // of it.
        found->second(target, message);
    }
}

} // namespace pellmark
