// Fixtures of the extension's in-process tests: a stand-in daemon served
// over a real socket in this process, and a harness that puts the
// authorisation handler behind a simulated kernel client with a real rule
// engine and a batcher whose batches the test reads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/ManualExecutor.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/Rule.hpp"
#include "extension/AuthorisationHandler.hpp"
#include "extension/ExtensionState.hpp"
#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/FakeEndpointSecurity.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/AsyncTestSupport.hpp"
#include "support/TemporaryDirectory.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark::testing {

// Admits only this very process: the stand-in daemon runs inside the test.
class SameProcessRequirement final : public PeerRequirement {
public:
    bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const override;
    std::string description() const override { return "this test process"; }
};

// The daemon's extension service, served in this process on a socket of its
// own: it answers the version question with a scripted number and records
// the runtime statuses it is told, answering each with a scripted verdict.
class InProcessDaemon {
public:
    struct Script {
        std::int32_t version = XPCServiceIdentifiers::protocolVersion;
        bool acceptStatus = true;
    };

    explicit InProcessDaemon(EventLoop& loop) : InProcessDaemon(loop, Script{}) {}
    InProcessDaemon(EventLoop& loop, Script script);
    ~InProcessDaemon();

    // A fresh connection of the extension's to this daemon.
    std::shared_ptr<ExtensionDaemonConnection> connect() const;
    // Where such a connection goes; pin it with SameProcessRequirement.
    ExtensionDaemonConnection::Options connectionOptions() const;

    void setAcceptStatus(bool accept);
    // The raw texts received so far, in order.
    std::vector<std::string> statuses() const;
    // Waits until at least `count` statuses arrived; those received then.
    std::vector<std::string> waitForStatuses(std::size_t count) const;

private:
    class Service;

    EventLoop& loop_;
    TemporaryDirectory directory_;
    std::shared_ptr<Service> service_;
    std::shared_ptr<IpcListener> listener_;
};

// Process builders, one per coarse signer class.
ESProcess platformProcess(pid_t pid = 300, std::string path = "/usr/bin/ls");
ESProcess developerProcess(pid_t pid = 301, std::string path = "/opt/vendor/bin/tool", std::string team = "TEAMVENDOR");
ESProcess adHocProcess(pid_t pid = 302, std::string path = "/home/al/bin/built");
ESProcess unsignedProcess(pid_t pid = 303, std::string path = "/home/al/bin/script");

// The authorisation handler of one extension state, fed by a simulated
// kernel client that is subscribed to the four handled events and to one
// event type the handler does not know. Activity events go to a batcher on
// a manual executor; recorded() hands over what it sent.
class HandlerHarness {
public:
    // Whether the client offers events to the handler's early answer first,
    // on the delivering thread, as the extension's client does.
    enum class Answering { onDeliveryThread, earlyWhenPossible };

    explicit HandlerHarness(RefinedSignerTypeCache::Classifier classifier = {},
                            Answering answering = Answering::onDeliveryThread);
    ~HandlerHarness();
    HandlerHarness(const HandlerHarness&) = delete;
    HandlerHarness& operator=(const HandlerHarness&) = delete;

    // Through the real push path of the rule engine.
    void install(const std::vector<Rule>& rules);
    // Delivers as the kernel would and waits until the handler is done.
    std::shared_ptr<SimulatedDelivery> deliver(ESMessage message);
    // The activity events recorded since the last call, in order.
    std::vector<ActivityEvent> recorded();
    // The lines of the "extension" category since the last call.
    std::vector<std::string> logged();

    ManualClock logClock;
    ExtensionState state;
    AuthorisationHandler handler{state};
    FakeEndpointSecurity kernel;
    std::shared_ptr<FakeEndpointSecurityClient> kernelClient;

private:
    ManualExecutor batcherQueue_;
    log::LogCapture capture_;
    std::mutex mutex_;
    std::vector<ActivityEvent> sent_; // guarded by mutex_
};

// The one answer a delivery got, with who gave it.
SimulatedAnswer onlyAnswer(const SimulatedDelivery& delivery);

} // namespace pellmark::testing
