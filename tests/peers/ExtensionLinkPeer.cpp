// A stand-in for the extension in the daemon's link tests: connects to the
// daemon's extension service at SOCKET as the extension does, serves
// ExtensionHealthProtocol on an anonymous listener, and makes, one after the
// other, the calls the extension makes at start. It prints one line for
// each answer, in order:
//   registered yes|no|error          registerExtensionWithHealthEndpoint:reply:
//   batch yes|no|error               recordActivityBatchWithEventData:reply:
//                                    (one event, target "/home/user/file-0")
//   status yes|no|error              reportEndpointSecurityStatusWithStatusRaw:reply: "ready"
//   version N|error                  getProtocolVersionWithReply:
// and then one line for each message the daemon sends to its endpoint:
//   identity PID VERSION | heartbeat | retry | paused 0|1 |
//   handling A B C | chunk INDEX/TOTAL | complete
// It runs until it is killed. Built twice: signed as the extension, and
// signed as the application (the impostor).

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "xpc/ExportedProtocolObject.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"
#include "xpc/XPCProxyAdapter.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class PrintingExtension final : public ExtensionHealthProtocol {
public:
    void heartbeat() override { say("heartbeat"); }
    void retryEndpointSecurityStartup() override { say("retry"); }
    void markUnhealthy(std::string reason) override { say("unhealthy " + reason); }
    void syncRulesChunk(Bytes, std::int32_t index, std::int32_t total) override {
        say("chunk " + std::to_string(index) + "/" + std::to_string(total));
    }
    void syncComplete() override { say("complete"); }
    void clearRulesAndDecisions() override { say("clear"); }
    void setDefaultHandling(std::string defaultRaw, std::string signedRaw, std::string untrustedRaw) override {
        say("handling " + defaultRaw + " " + signedRaw + " " + untrustedRaw);
    }
    void setProtectionPaused(bool paused) override { say(paused ? "paused 1" : "paused 0"); }
    void setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) override {
        say("identity " + std::to_string(pid) + " " + std::to_string(pidVersion));
    }
};

// The calls, each started when the one before was answered.
class Script {
public:
    Script(std::shared_ptr<IpcConnection> daemon, IpcEndpoint endpoint)
        : daemon_(std::move(daemon)), endpoint_(std::move(endpoint)) {}

    void start() { registerEndpoint(); }

private:
    // A proxy whose failures print "<what> error" and go on with `next`.
    XPCProxyAdapter proxy(const std::string& what, std::function<void()> next) {
        return XPCProxyAdapter(daemon_->remoteProxy([what, next](const IpcError&) {
            say(what + " error");
            next();
        }));
    }
    std::function<void(bool)> answer(const std::string& what, std::function<void()> next) {
        return [what, next](bool value) {
            say(what + (value ? " yes" : " no"));
            next();
        };
    }

    void registerEndpoint() {
        auto next = [this] { sendBatch(); };
        proxy("registered", next).registerExtension(endpoint_, answer("registered", next));
    }
    void sendBatch() {
        auto next = [this] { reportStatus(); };
        const std::vector<ActivityEvent> events{testing::makeActivityEvent(0)};
        proxy("batch", next).recordActivityBatch(bplist::encode(events), answer("batch", next));
    }
    void reportStatus() {
        auto next = [this] { askVersion(); };
        proxy("status", next).reportEndpointSecurityStatus("ready", answer("status", next));
    }
    void askVersion() {
        proxy("version", [] {}).getProtocolVersion([](std::int32_t version) {
            say("version " + std::to_string(version));
        });
    }

    std::shared_ptr<IpcConnection> daemon_;
    IpcEndpoint endpoint_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: extension_link_peer SOCKET\n");
        return 2;
    }
    EventLoop io;

    auto health = IpcListener::anonymous(io);
    auto extension = std::make_shared<PrintingExtension>();
    health->setAcceptHandler([extension](const std::shared_ptr<IpcConnection>& connection) {
        connection->setExportedInterface(ExtensionHealthProtocol::interface());
        connection->setExportedObject(std::make_shared<ExportedProtocolObject<ExtensionHealthProtocol>>(extension));
        return true;
    });
    health->resume();

    auto daemon = IpcConnection::toService(io, argv[1]);
    daemon->setRemoteInterface(ExtensionDaemonProtocol::interface());
    daemon->resume();
    Script script(daemon, health->endpoint());
    script.start();
    io.run();
    return 0;
}
