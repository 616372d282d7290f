// A stand-in for the desktop application, for the daemon's end-to-end tests
// of its request service: connects to the application service at SOCKET as
// the application does (exporting the stream interface) and, in mode
// "every", sends every request of the interface once, in the interface's
// order, plus a few with bad input, each after the previous one was
// answered. It prints one line per request:
//   SELECTOR ARG ARG ...
// where each reply argument is "-" (absent), "data:N:TEXT" (N bytes, the
// text cut at 300), "true"/"false", "int:N", "text:T" or "error:CODE:REASON";
// or "SELECTOR failed: WHY" when no reply came. Then "end".
// In mode "hold" it subscribes to activity and alerts, prints "held", and
// runs until killed. In mode "alerts" it subscribes to alerts, prints the
// reply line, then one line per alert batch the daemon pushes:
//   didReceiveAlertBatch: JSON
// and runs until killed. In mode "stall" it subscribes to activity, prints
// the reply line, stops its event loop so that it never reads again,
// prints "stalled" and runs until killed. In mode "allow PROCESS TARGET" it
// adds a rule that allows the program at PROCESS every access to TARGET, as
// the user's "allow" on a deferred access does, prints the reply line, then
// "end". In mode "page FILTER" it asks for the activity page of 20 at
// offsets 0 and 100 and prints what it got (see `pages`).
// Signed as the application by the build.

#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "core/model/ActivityEvent.hpp"
#include "core/model/Rule.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/AppliedProtectionPack.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/AppStreamProtocol.hpp"
#include "xpc/ErrorObjectArgument.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;

namespace {

using P = AppDaemonProtocol;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Prints the alert batches, ignores the rest of the streams.
class StreamPrinter final : public ExportedObject {
public:
    void receive(IpcMessage message) override {
        if (message.selector != AppStreamProtocol::alertBatchSelector || message.arguments.empty()) return;
        const Bytes* data = message.arguments[0].asData();
        if (data) say(message.selector + " " + std::string(data->begin(), data->end()));
    }
};

std::string describe(const IpcArgument& argument) {
    if (argument.isAbsent()) return "-";
    if (const Bytes* data = argument.asData()) {
        std::string text(data->begin(), data->end());
        if (text.size() > 300) text.resize(300);
        return "data:" + std::to_string(data->size()) + ":" + text;
    }
    if (const auto flag = argument.asBoolean(); flag && !argument.asInteger()) return *flag ? "true" : "false";
    if (const auto integer = argument.asInteger()) return "int:" + std::to_string(*integer);
    if (const std::string* text = argument.asText()) return "text:" + *text;
    if (const auto error = errorObjectFromArgument(argument)) {
        const Value* reason = error->userInfo.find("reason");
        return "error:" + std::to_string(error->code) + ":" + (reason && reason->asText() ? *reason->asText() : "");
    }
    return "?";
}

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class Client {
public:
    explicit Client(std::shared_ptr<IpcConnection> connection) : connection_(std::move(connection)) {}

    // The reply arguments, or nothing (and the reason printed) when none came.
    std::optional<IpcArguments> call(std::string_view selector, IpcArguments arguments) {
        auto promise = std::make_shared<std::promise<std::optional<IpcArguments>>>();
        auto answered = std::make_shared<std::once_flag>();
        auto result = promise->get_future();
        const std::string name(selector);
        auto proxy = connection_->remoteProxy([promise, answered, name](const IpcError& error) {
            std::call_once(*answered, [&] {
                say(name + " failed: " + error.what());
                promise->set_value(std::nullopt);
            });
        });
        proxy.call(name, std::move(arguments), [promise, answered](IpcArguments reply) {
            std::call_once(*answered, [&] { promise->set_value(std::move(reply)); });
        });
        return result.get();
    }

    std::optional<IpcArguments> show(std::string_view selector, IpcArguments arguments = {}) {
        auto reply = call(selector, std::move(arguments));
        if (!reply) return reply;
        std::string line(selector);
        for (const IpcArgument& argument : *reply) line += " " + describe(argument);
        say(line);
        return reply;
    }

private:
    std::shared_ptr<IpcConnection> connection_;
};

std::string textOf(const std::optional<IpcArguments>& reply) {
    if (!reply || reply->empty() || !(*reply)[0].asData()) return {};
    const Bytes& data = *(*reply)[0].asData();
    return std::string(data.begin(), data.end());
}

// A user rule naming its process by one pattern only.
Rule peerRule(std::optional<std::string> teamID, PathPattern process, PathPattern target, Decision action) {
    Rule rule = testing::makeTestRules(1).front();
    rule.id = UUID::random();
    rule.matchCdhash.reset();
    rule.matchBinaryHash.reset();
    rule.signingIdMatch.reset();
    rule.matchCertificateHash.reset();
    rule.matchTeamId = std::move(teamID);
    rule.processPattern = std::move(process);
    rule.targetPattern = std::move(target);
    rule.operation = FileOperation::any;
    rule.action = action;
    rule.source = RuleSource::user;
    rule.signingCategory = SigningCategory::any;
    rule.createdAt = rule.updatedAt = Date::now();
    return rule;
}

void every(Client& client, const std::string& home) {
    const auto text = [](std::string value) { return IpcArgument::text(std::move(value)); };
    const auto data = [](const std::string& value) { return IpcArgument::data(bytes(value)); };
    const std::string unknown = UUID::random().uuidString();

    const Rule rule = peerRule("PEERTEAM01", PathPattern::any(), PathPattern::glob("/srv/peer/*"), Decision::allow());

    client.show(P::getRulesSelector);
    client.show(P::getEffectivePolicySelector);
    client.show(P::explainEffectivePolicySelector, argumentList(data(json::encode(testing::makeActivityEvent(0)))));
    client.show(P::getAlertDetailSelector, argumentList(text(unknown)));
    client.show(P::subscribeToAlertsSelector);
    client.show(P::unsubscribeFromAlertsSelector);
    client.show(P::getAlertSuppressionsSelector, argumentList(text(unknown)));
    client.show(P::createAlertSuppressionSelector, argumentList(text(unknown), text("rule_process")));
    client.show(P::deleteAlertSuppressionSelector, argumentList(text(unknown)));
    client.show(P::addRuleSelector, argumentList(data(json::encode(rule))));
    client.show(P::addRulesSelector, argumentList(data("[]")));
    Rule updated = rule;
    updated.action = Decision::deny();
    client.show(P::updateRuleSelector, argumentList(data(json::encode(updated))));
    client.show(P::deleteRuleSelector, argumentList(text(rule.id.uuidString())));
    client.show(P::getAppliedProtectionPacksSelector);
    client.show(P::getCompiledProtectionPackDetailSelector, argumentList(text(unknown)));
    const auto applied = client.show(
        P::applyProtectionPackSelector,
        argumentList(data(R"({"packID":"netrc","materializedTargetPath":")" + home + R"(/.netrc","source":"setup"})")));
    std::string packID = unknown;
    if (const auto pack = textOf(applied); !pack.empty()) packID = json::decode<AppliedProtectionPack>(pack).id.uuidString();
    client.show(P::removeProtectionPackSelector, argumentList(text(packID)));
    client.show(P::pingSelector);
    client.show(P::getDaemonVersionSelector);
    client.show(P::isExtensionConnectedSelector);
    client.show(P::getExtensionSyncStatusSelector);
    client.show(P::getExtensionRuntimeStatusSelector);
    client.show(P::requestExtensionRuntimeRefreshSelector);
    client.show(P::subscribeToActivitySelector, argumentList(data("{}")));
    client.show(P::unsubscribeFromActivitySelector);
    client.show(P::pauseActivityStreamSelector);
    client.show(P::resumeActivityStreamSelector);
    client.show(P::queryActivitySelector, argumentList(data("{}"), IpcArgument::int64(20), IpcArgument::int64(0)));
    client.show(P::getActivityCountSelector, argumentList(data("{}")));
    client.show(P::clearActivitySelector);
    client.show(P::getSettingsSelector);
    client.show(P::getRecoveryInfoSelector);
    client.show(P::acknowledgeRecoverySelector);
    client.show(P::updateSettingsSelector,
                argumentList(data(R"({"defaultHandling":"pending_allow","signedDefaultHandling":"pending_allow",)"
                                  R"("untrustedDefaultHandling":"pending_block","isProtectionPaused":false})")));
    client.show(P::getStatsSelector, argumentList(text("today")));
    client.show(P::getProfilesSelector);
    ApplicationProfile profile = ApplicationProfile::globalProfile();
    profile.id = UUID::random();
    profile.displayName = "Peer";
    profile.identityTier = IdentityTier::path;
    profile.identityValue = "/srv/peer/tool";
    client.show(P::updateProfileSelector, argumentList(data(json::encode(profile))));
    client.show(P::getProfileIDsWithRulesSelector);
    client.show(P::findOrCreateProfileSelector, argumentList(text("/srv/peer/absent-tool")));
    client.show(P::getSigningInfoSelector, argumentList(text("/srv/peer/absent-tool")));
    client.show(P::migrateRulesIdentitySelector,
                argumentList(text(profile.id.uuidString()), text("teamID"), text("PEERTEAM02")));

    // Bad input, each answered with a clear error.
    say("bad input");
    client.show(P::addRuleSelector, argumentList(data("{not json")));
    client.show(P::updateSettingsSelector, argumentList(data(R"({"defaultHandling":"sometimes"})")));
    client.show(P::getStatsSelector, argumentList(text("Week")));
    client.show(P::deleteRuleSelector, argumentList(text("not-a-uuid")));
    client.show(P::queryActivitySelector, argumentList(data("[]"), IpcArgument::int64(20), IpcArgument::int64(0)));
    client.show(P::addRuleSelector, argumentList(IpcArgument::data(Bytes((1 << 20) + 1, ' '))));
    Rule badPattern = rule;
    badPattern.targetPattern = PathPattern::regex("(a+)+$");
    client.show(P::addRuleSelector, argumentList(data(json::encode(badPattern))));
    client.show(P::createAlertSuppressionSelector, argumentList(text(unknown), text("Rule_Process")));
    Rule badGlob = rule;
    badGlob.targetPattern = PathPattern::glob("/srv/peer/[abc");
    client.show(P::addRuleSelector, argumentList(data(json::encode(badGlob))));
    Rule badRegex = rule;
    badRegex.targetPattern = PathPattern::regex("/srv/peer/(unclosed");
    client.show(P::addRuleSelector, argumentList(data(json::encode(badRegex))));
    client.show(P::addRulesSelector, argumentList(data(json::encode(std::vector<Rule>{rule, badGlob}))));
    ApplicationProfile badProfile = profile;
    badProfile.id = UUID::random();
    badProfile.displayName = "Peer glob";
    badProfile.identityValue = "/srv/peer/[tool";
    client.show(P::updateProfileSelector, argumentList(data(json::encode(badProfile))));
    client.show(P::migrateRulesIdentitySelector,
                argumentList(text(profile.id.uuidString()), text("path"), text("/srv/peer/[tool")));
    say("end");
}

// One page of activity through FILTER, limit 20, at each offset given:
//   page OFFSET events:N total:T   (or the reply as `show` prints it)
void pages(Client& client, const std::string& filter, const std::vector<std::int64_t>& offsets) {
    for (const std::int64_t offset : offsets) {
        const auto reply = client.call(P::queryActivitySelector,
                                       argumentList(IpcArgument::data(bytes(filter)), IpcArgument::int64(20),
                                                    IpcArgument::int64(offset)));
        const std::string events = textOf(reply);
        if (!reply || reply->size() < 2 || events.empty() || !(*reply)[1].asInteger()) {
            say("page " + std::to_string(offset) + " unanswered");
            continue;
        }
        say("page " + std::to_string(offset) +
            " events:" + std::to_string(json::decode<std::vector<ActivityEvent>>(events).size()) +
            " total:" + std::to_string(*(*reply)[1].asInteger()));
    }
    say("end");
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[2] : "";
    if ((mode != "allow" && argc != 4) || (mode == "allow" && argc != 5)) {
        std::fprintf(stderr, "usage: app_client_peer SOCKET every|hold|alerts|stall HOME, SOCKET page FILTER, "
                             "or SOCKET allow PROCESS TARGET\n");
        return 2;
    }
    EventLoop io;
    auto daemon = IpcConnection::toService(io, argv[1]);
    daemon->setRemoteInterface(AppDaemonProtocol::interface());
    daemon->setExportedInterface(AppStreamProtocol::interface());
    daemon->setExportedObject(std::make_shared<StreamPrinter>());
    daemon->resume();
    io.start(1);
    Client client(daemon);
    if (mode == "every") {
        every(client, argv[3]);
    } else if (mode == "page") {
        pages(client, argv[3], {0, 100});
    } else if (mode == "allow") {
        const Rule rule =
            peerRule(std::nullopt, PathPattern::glob(argv[3]), PathPattern::glob(argv[4]), Decision::allow());
        client.show(P::addRuleSelector, argumentList(IpcArgument::data(bytes(json::encode(rule)))));
        say("end");
    } else if (mode == "stall") {
        client.show(P::subscribeToActivitySelector, argumentList(IpcArgument::data(bytes("{}"))));
        io.stop();
        say("stalled");
        ::pause();
    } else if (mode == "alerts") {
        client.show(P::subscribeToAlertsSelector);
        ::pause();
    } else {
        client.show(P::subscribeToActivitySelector, argumentList(IpcArgument::data(bytes("{}"))));
        client.show(P::subscribeToAlertsSelector);
        say("held");
        ::pause();
    }
    std::fflush(stdout);
    ::_exit(0);
}
