#include "xpc/AppDaemonProtocol.hpp"

#include <map>
#include <vector>

#include "xpc/ErrorObjectArgument.hpp"

namespace pellmark {
namespace {

using Form = AppDaemonProtocol::ReplyForm;

const ArgumentDescription dataArgument{ArgumentKind::data};
const ArgumentDescription textArgument{ArgumentKind::text};
const ArgumentDescription int64Argument{ArgumentKind::int64};

std::vector<ArgumentDescription> replyArguments(Form form) {
    const ArgumentDescription data{ArgumentKind::data, true};
    const ArgumentDescription error{ArgumentKind::dictionary, true};
    const ArgumentDescription flag{ArgumentKind::boolean};
    const ArgumentDescription count{ArgumentKind::int64};
    switch (form) {
    case Form::dataError: return {data, error};
    case Form::flagError: return {flag, error};
    case Form::textOnly: return {{ArgumentKind::text, true}};
    case Form::flagOnly: return {flag};
    case Form::dataCountError: return {data, count, error};
    case Form::countError: return {count, error};
    case Form::flagCountError: return {flag, count, error};
    }
    return {};
}

struct Row {
    std::string_view selector;
    std::vector<ArgumentDescription> arguments;
    Form form;
};

// In the order the interface declares its selectors.
const std::vector<Row>& rows() {
    using P = AppDaemonProtocol;
    static const std::vector<Row> table{
        {P::getRules, {}, Form::dataError},
        {P::getEffectivePolicy, {}, Form::dataError},
        {P::explainEffectivePolicy, {dataArgument}, Form::dataError},
        {P::getAlertDetail, {textArgument}, Form::dataError},
        {P::subscribeToAlerts, {}, Form::flagError},
        {P::unsubscribeFromAlerts, {}, Form::flagError},
        {P::getAlertSuppressions, {textArgument}, Form::dataError},
        {P::createAlertSuppression, {textArgument, textArgument}, Form::dataError},
        {P::deleteAlertSuppression, {textArgument}, Form::flagError},
        {P::addRule, {dataArgument}, Form::dataError},
        {P::addRules, {dataArgument}, Form::dataError},
        {P::updateRule, {dataArgument}, Form::flagError},
        {P::deleteRule, {textArgument}, Form::flagError},
        {P::getAppliedProtectionPacks, {}, Form::dataError},
        {P::getCompiledProtectionPackDetail, {textArgument}, Form::dataError},
        {P::applyProtectionPack, {dataArgument}, Form::dataError},
        {P::removeProtectionPack, {textArgument}, Form::flagError},
        {P::ping, {}, Form::textOnly},
        {P::getDaemonVersion, {}, Form::textOnly},
        {P::isExtensionConnected, {}, Form::flagOnly},
        {P::getExtensionSyncStatus, {}, Form::textOnly},
        {P::getExtensionRuntimeStatus, {}, Form::textOnly},
        {P::requestExtensionRuntimeRefresh, {}, Form::flagOnly},
        {P::subscribeToActivity, {dataArgument}, Form::flagError},
        {P::unsubscribeFromActivity, {}, Form::flagError},
        {P::pauseActivityStream, {}, Form::flagError},
        {P::resumeActivityStream, {}, Form::flagError},
        {P::queryActivity, {dataArgument, int64Argument, int64Argument}, Form::dataCountError},
        {P::getActivityCount, {dataArgument}, Form::countError},
        {P::clearActivity, {}, Form::flagError},
        {P::getSettings, {}, Form::dataError},
        {P::getRecoveryInfo, {}, Form::dataError},
        {P::acknowledgeRecovery, {}, Form::flagError},
        {P::updateSettings, {dataArgument}, Form::flagError},
        {P::getStats, {textArgument}, Form::dataError},
        {P::getProfiles, {}, Form::dataError},
        {P::updateProfile, {dataArgument}, Form::dataError},
        {P::getProfileIDsWithRules, {}, Form::dataError},
        {P::findOrCreateProfile, {textArgument}, Form::dataError},
        {P::getSigningInfo, {textArgument}, Form::dataError},
        {P::migrateRulesIdentity, {textArgument, textArgument, textArgument}, Form::flagCountError},
    };
    return table;
}

} // namespace

const IpcInterface& AppDaemonProtocol::interface() {
    static const IpcInterface description = [] {
        std::vector<SelectorDescription> selectors;
        for (const Row& row : rows()) {
            selectors.push_back(
                SelectorDescription::withReply(std::string(row.selector), row.arguments, replyArguments(row.form)));
        }
        return IpcInterface("AppDaemonProtocol", std::move(selectors));
    }();
    return description;
}

std::optional<AppDaemonProtocol::ReplyForm> AppDaemonProtocol::replyForm(std::string_view selector) {
    static const std::map<std::string_view, Form> forms = [] {
        std::map<std::string_view, Form> map;
        for (const Row& row : rows()) map.emplace(row.selector, row.form);
        return map;
    }();
    const auto found = forms.find(selector);
    if (found == forms.end()) return std::nullopt;
    return found->second;
}

namespace {

IpcArgument optionalData(std::optional<Bytes> data) {
    return data ? IpcArgument::data(std::move(*data)) : IpcArgument::absent();
}

} // namespace

IpcArguments AppDaemonProtocol::dataReply(std::optional<Bytes> data, std::optional<ErrorObject> error) {
    return argumentList(optionalData(std::move(data)), errorArgument(error));
}

IpcArguments AppDaemonProtocol::flagReply(bool flag, std::optional<ErrorObject> error) {
    return argumentList(IpcArgument::boolean(flag), errorArgument(error));
}

IpcArguments AppDaemonProtocol::textReply(std::optional<std::string> text) {
    return argumentList(text ? IpcArgument::text(std::move(*text)) : IpcArgument::absent());
}

IpcArguments AppDaemonProtocol::flagOnlyReply(bool flag) { return argumentList(IpcArgument::boolean(flag)); }

IpcArguments AppDaemonProtocol::dataCountReply(std::optional<Bytes> data, std::int64_t count,
                                               std::optional<ErrorObject> error) {
    return argumentList(optionalData(std::move(data)), IpcArgument::int64(count), errorArgument(error));
}

IpcArguments AppDaemonProtocol::countReply(std::int64_t count, std::optional<ErrorObject> error) {
    return argumentList(IpcArgument::int64(count), errorArgument(error));
}

IpcArguments AppDaemonProtocol::flagCountReply(bool flag, std::int64_t count, std::optional<ErrorObject> error) {
    return argumentList(IpcArgument::boolean(flag), IpcArgument::int64(count), errorArgument(error));
}

} // namespace pellmark
