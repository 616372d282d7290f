// A stand-in for the daemon in the link tests: serves ExtensionDaemonProtocol
// on the extension service's socket (in the runtime directory, so under
// TOLVANE_ROOT), posts the listener-ready notification, and on every
// accepted registration connects back to the handed-over endpoint and sends
// a scripted series of ExtensionHealthProtocol messages. What it receives is
// printed on stdout, one line each, for the test to read:
//   ready <pid>                      listening
//   registered | register-refused    a registration arrived
//   pushed                           the script's messages are on their way
//   health-interrupted | health-invalidated   the connection to the endpoint dropped
//   batch <count> <first target> <last target> | batch-undecodable
//   event <type> <decision> <source> <process> <target>   with --print-events,
//                                    one for each event of a batch
//   status <text> | status-unknown <text>
//   version-asked
//   write <path>
//
// Options:
//   --version N           the answer to the version question (default 3)
//   --batch-reply yes|no  the answer to every decodable batch (default yes)
//   --register-reply yes|no
//   --push STEPS          comma-separated, sent in order after each
//                         registration: identity, heartbeat, retry,
//                         unhealthy=REASON, paused=0|1, handling=A/B/C,
//                         rules=COUNT/CHUNK_BYTES, rulefile=CHUNK_BYTES,
//                         complete, clear
//   --rule-file PATH      what rulefile sends: an encoded rule array, cut
//                         into chunks of CHUNK_BYTES
//   --print-events yes    print every event of a batch

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "core/model/ExtensionRuntimeStatus.hpp"
#include "core/model/PellmarkConstants.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/notify/RealNotificationCenter.hpp"
#include "xpc/CurrentProcessIdentity.hpp"
#include "xpc/ExportedProtocolObject.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"
#include "xpc/ExtensionHealthProxyAdapter.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

struct Settings {
    std::int32_t version = XPCServiceIdentifiers::protocolVersion;
    bool batchReply = true;
    bool registerReply = true;
    std::vector<std::string> push;
    std::string ruleFile;
    bool printEvents = false;
};

Bytes readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void sendInChunks(ExtensionHealthProtocol& extension, const Bytes& whole, std::size_t chunkSize) {
    const auto chunks = testing::splitIntoChunks(whole, chunkSize);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        extension.syncRulesChunk(chunks[i], static_cast<std::int32_t>(i), static_cast<std::int32_t>(chunks.size()));
    }
}

const char* typeName(ESEventType type) {
    switch (type) {
    case ESEventType::authOpen: return "authOpen";
    case ESEventType::authExec: return "authExec";
    case ESEventType::notifyWrite: return "notifyWrite";
    case ESEventType::authUnlink: return "authUnlink";
    case ESEventType::authRename: return "authRename";
    case ESEventType::authSuspendDenied: return "authSuspendDenied";
    }
    return "?";
}

void runStep(ExtensionHealthProtocol& extension, const std::string& step, const Settings& settings) {
    const auto equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (name == "identity") {
        const auto self = CurrentProcessIdentity::pidAndVersion();
        extension.setDaemonIdentity(self.pid, self.pidVersion);
    } else if (name == "heartbeat") {
        extension.heartbeat();
    } else if (name == "retry") {
        extension.retryEndpointSecurityStartup();
    } else if (name == "unhealthy") {
        extension.markUnhealthy(value);
    } else if (name == "paused") {
        extension.setProtectionPaused(value == "1");
    } else if (name == "handling") {
        auto texts = split(value, '/');
        texts.resize(3);
        extension.setDefaultHandling(texts[0], texts[1], texts[2]);
    } else if (name == "rules") {
        const auto numbers = split(value, '/');
        sendInChunks(extension, bplist::encode(testing::makeTestRules(std::stoul(numbers.at(0)))),
                     std::stoul(numbers.at(1)));
    } else if (name == "rulefile") {
        sendInChunks(extension, readFile(settings.ruleFile), std::stoul(value));
    } else if (name == "complete") {
        extension.syncComplete();
    } else if (name == "clear") {
        extension.clearRulesAndDecisions();
    } else {
        say("unknown-step " + step);
    }
}

class TestDaemon final : public ExtensionDaemonProtocol {
public:
    TestDaemon(EventLoop& loop, Settings settings) : loop_(loop), settings_(std::move(settings)) {}

    void notifyFileWrite(std::string path) override { say("write " + path); }

    void registerExtension(IpcEndpoint healthEndpoint, BoolReply reply) override {
        if (!settings_.registerReply) {
            say("register-refused");
            reply(false);
            return;
        }
        // A new registration replaces the endpoint registered before.
        if (extension_) extension_->invalidate();
        extension_ = IpcConnection::toEndpoint(loop_, std::move(healthEndpoint));
        extension_->setRemoteInterface(ExtensionHealthProtocol::interface());
        extension_->setInterruptionHandler([] { say("health-interrupted"); });
        extension_->setInvalidationHandler([] { say("health-invalidated"); });
        extension_->resume();
        reply(true);
        say("registered");
        ExtensionHealthProxyAdapter proxy(
            extension_->remoteProxy([](const IpcError& error) { say(std::string("health-send-failed ") + error.what()); }));
        for (const auto& step : settings_.push) runStep(proxy, step, settings_);
        say("pushed");
    }

    void recordActivityBatch(Bytes eventData, BoolReply reply) override {
        std::vector<ActivityEvent> events;
        try {
            events = bplist::decode<std::vector<ActivityEvent>>(eventData);
        } catch (const std::exception&) {
            say("batch-undecodable");
            reply(false);
            return;
        }
        say("batch " + std::to_string(events.size()) + " " + (events.empty() ? "-" : events.front().targetPath) + " " +
            (events.empty() ? "-" : events.back().targetPath));
        if (settings_.printEvents) {
            for (const auto& event : events) {
                say(std::string("event ") + typeName(event.type) + " " + event.decision.stringValue() + " " +
                    std::string(DecisionSource::caseName(event.source.kind())) + " " + event.processPath + " " +
                    event.targetPath);
            }
        }
        reply(settings_.batchReply);
    }

    void reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) override {
        const bool known = enumFromRaw<ExtensionRuntimeStatus>(statusRaw).has_value();
        say((known ? "status " : "status-unknown ") + statusRaw);
        reply(known);
    }

    void getProtocolVersion(VersionReply reply) override {
        say("version-asked");
        reply(settings_.version);
    }

private:
    EventLoop& loop_;
    Settings settings_;
    std::shared_ptr<IpcConnection> extension_; // delivery queue only
};

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--version") settings.version = std::stoi(value);
        if (option == "--batch-reply") settings.batchReply = value == "yes";
        if (option == "--register-reply") settings.registerReply = value == "yes";
        if (option == "--push") settings.push = split(value, ',');
        if (option == "--rule-file") settings.ruleFile = value;
        if (option == "--print-events") settings.printEvents = value == "yes";
    }
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    EventLoop loop;
    auto daemon = std::make_shared<TestDaemon>(loop, parse(argc, argv));
    auto listener = IpcListener::service(
        loop, XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension), {0600, {}});
    listener->setAcceptHandler([daemon](const std::shared_ptr<IpcConnection>& connection) {
        connection->setExportedInterface(ExtensionDaemonProtocol::interface());
        connection->setExportedObject(std::make_shared<ExportedProtocolObject<ExtensionDaemonProtocol>>(daemon));
        return true;
    });
    listener->resume();
    RealNotificationCenter notifications(loop);
    notifications.post(PellmarkConstants::daemonExtensionListenerReadyNotification);
    say("ready " + std::to_string(::getpid()));
    loop.run();
    return 0;
}
