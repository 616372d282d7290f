#include "extension/ExtensionTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "extension/MessageFacts.hpp"
#include "extension/RealESClient.hpp"
#include "xpc/ExportedProtocolObject.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark::testing {

// The descriptor argument is ignored; the check rests on the peer's pid alone.
bool SameProcessRequirement::isSatisfiedBy(const PeerIdentity& peer, int) const { return peer.pid == ::getpid(); }

// MARK: - Stand-in daemon

class InProcessDaemon::Service final : public ExtensionDaemonProtocol {
public:
    explicit Service(Script script) : script_(script) {}

    void notifyFileWrite(std::string) override {}
    void registerExtension(IpcEndpoint, BoolReply reply) override { reply(false); }
    void recordActivityBatch(Bytes, BoolReply reply) override { reply(true); }
    void getProtocolVersion(VersionReply reply) override { reply(script_.version); }

    void reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) override {
        // Every raw text is stored, accepted or not, so tests can see statuses the daemon refused.
        bool accept = false;
        {
            std::lock_guard lock(mutex_);
            statuses_.push_back(statusRaw);
            // Accepted only when the script allows it and the text parses as a known runtime
            // status.
            accept = script_.acceptStatus && enumFromRaw<ExtensionRuntimeStatus>(statusRaw).has_value();
        }
        // Waiters are woken before the reply, so a test waiting for the count can see the status
        // while the caller still waits for its answer.
        changed_.notify_all();
        reply(accept);
    }

    void setAcceptStatus(bool accept) {
        std::lock_guard lock(mutex_);
        script_.acceptStatus = accept;
    }

    std::vector<std::string> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

    std::vector<std::string> waitForStatuses(std::size_t count) const {
        std::unique_lock lock(mutex_);
        // Stops at asyncWaitLimit even if fewer statuses came, so the caller must check the size
        // of what it gets.
        changed_.wait_for(lock, asyncWaitLimit, [&] { return statuses_.size() >= count; });
        return statuses_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Copied in at construction; setAcceptStatus changes only this copy.
    Script script_;                     // guarded by mutex_
    std::vector<std::string> statuses_; // guarded by mutex_
};

InProcessDaemon::InProcessDaemon(EventLoop& loop, Script script)
    : loop_(loop), service_(std::make_shared<Service>(script)) {
    // The socket sits in this fixture's own temporary directory with mode 0600.
    listener_ = IpcListener::service(loop_, directory_ / "daemon.sock", {0600, {}});
    // The handler is installed before resume() so that no connection is accepted without the
    // exported interface and object.
    listener_->setAcceptHandler([service = service_](const std::shared_ptr<IpcConnection>& connection) {
        connection->setExportedInterface(ExtensionDaemonProtocol::interface());
        connection->setExportedObject(std::make_shared<ExportedProtocolObject<ExtensionDaemonProtocol>>(service));
        return true;
    });
    listener_->resume();
}

// Stops accepting before the temporary directory and service are destroyed.
InProcessDaemon::~InProcessDaemon() { listener_->invalidate(); }

std::shared_ptr<ExtensionDaemonConnection> InProcessDaemon::connect() const {
    // Pinned to SameProcessRequirement, so the connection is accepted only when the listening peer
    // is this test process.
    return ExtensionDaemonConnection::create(loop_, std::make_shared<SameProcessRequirement>(),
                                             connectionOptions());
}

ExtensionDaemonConnection::Options InProcessDaemon::connectionOptions() const {
    ExtensionDaemonConnection::Options options;
    options.socketPath = directory_ / "daemon.sock";
    return options;
}

void InProcessDaemon::setAcceptStatus(bool accept) { service_->setAcceptStatus(accept); }

std::vector<std::string> InProcessDaemon::statuses() const { return service_->statuses(); }

std::vector<std::string> InProcessDaemon::waitForStatuses(std::size_t count) const {
    return service_->waitForStatuses(count);
}

// MARK: - Processes

ESProcess platformProcess(pid_t pid, std::string path) {
    ESProcess process = makeProcess(pid, std::move(path));
    process.isPlatformBinary = true;
    // Signing flags and identifiers come on top of makeProcess's defaults.
    process.codesigningFlags = csValid;
    process.signingId = "com.example.ls";
    return process;
}

ESProcess developerProcess(pid_t pid, std::string path, std::string team) {
    ESProcess process = makeProcess(pid, std::move(path));
    process.codesigningFlags = csValid;
    process.signingId = "com.vendor.tool";
    process.teamId = std::move(team);
    // Fills every byte of the hash so the process carries a hash to read.
    process.cdhash.fill(0xAB);
    return process;
}

ESProcess adHocProcess(pid_t pid, std::string path) {
    ESProcess process = makeProcess(pid, std::move(path));
    // Valid and ad hoc together, with no team.
    process.codesigningFlags = csValid | csAdhoc;
    process.signingId = "built-a1b2";
    return process;
}

// Left as makeProcess builds it, with no signing flags set.
ESProcess unsignedProcess(pid_t pid, std::string path) { return makeProcess(pid, std::move(path)); }

// MARK: - Handler harness

namespace {

// The four handled events and one the handler has no case for.
constexpr ESKernelEventType harnessEvents[] = {ESKernelEventType::authOpen, ESKernelEventType::authUnlink,
                                               ESKernelEventType::authRename,
                                               ESKernelEventType::authProcSuspendResume,
                                               ESKernelEventType::authExec, ESKernelEventType::notifyExec};

} // namespace

HandlerHarness::HandlerHarness(RefinedSignerTypeCache::Classifier classifier, Answering answering)
    : state(logClock.function()) {
    state.ruleCache = std::make_shared<ExtensionRuleCache>();
    state.refinedSignerTypeCache = std::make_shared<RefinedSignerTypeCache>(std::move(classifier));
    state.activityBatcher = ActivityBatcher::create(
        batcherQueue_,
        [this](std::vector<ActivityEvent> batch) {
            std::lock_guard lock(mutex_);
            sent_.insert(sent_.end(), batch.begin(), batch.end());
        },
        ActivityBatcher::defaultMaxBatchSize, ActivityBatcher::defaultFlushInterval,
        ActivityBatcher::defaultMaxBufferSize, nullptr);
    // A fresh store, so there are no pending authorisations left over from another harness.
    state.pendingAuthStore.store(std::make_shared<PendingAuthStore>());
    RealESClient::EarlyHandler early;
    // With onDeliveryThread the early handler stays empty and every message goes to
    // handleAuthMessage.
    if (answering == Answering::earlyWhenPossible) {
        early = [this](const ESMessage& message, const RealESClient& client) {
            return handler.answerEarly(message, client);
        };
    }
    auto client = RealESClient::create(
        kernel, [this](const ESMessage& message) { handler.handleAuthMessage(message); }, std::move(early));
    // Subscribing before the client is stored in the state.
    client->subscribe(harnessEvents);
    state.esClient.store(client);
    // The fake client the create call made; deliver() and statistics go through it.
    kernelClient = kernel.latestClient();
}

HandlerHarness::~HandlerHarness() {
    // The client's delivery thread calls into the handler: it goes first.
    state.esClient.reset();
    // Dropped only after the state's client, whose delivery thread calls into the handler.
    kernelClient.reset();
}

void HandlerHarness::install(const std::vector<Rule>& rules) { pushRules(*state.ruleCache, rules); }

std::shared_ptr<SimulatedDelivery> HandlerHarness::deliver(ESMessage message) {
    // A failed wait is recorded as a test failure, but the delivery is still returned for
    // inspection.
    auto delivery = kernelClient->deliver(std::move(message));
    EXPECT_TRUE(delivery->waitUntilSettled());
    return delivery;
}

std::vector<ActivityEvent> HandlerHarness::recorded() {
    // Flushing only queues the batch on the manual executor; runUntilIdle runs the callback that
    // fills sent_.
    state.activityBatcher->flush();
    batcherQueue_.runUntilIdle();
    std::lock_guard lock(mutex_);
    // Hands over the events and leaves sent_ empty, so each call sees only what came after the
    // last one.
    return std::exchange(sent_, {});
}

std::vector<std::string> HandlerHarness::logged() {
    auto lines = capture_.messages("extension");
    // Clearing makes the next call return only newer lines.
    capture_.clear();
    return lines;
}

SimulatedAnswer onlyAnswer(const SimulatedDelivery& delivery) {
    const auto answers = delivery.answers();
    EXPECT_EQ(answers.size(), 1u);
    // On a wrong count the expectation fails, and an empty list yields a default answer instead of
    // reading past the end.
    return answers.empty() ? SimulatedAnswer{} : answers.front();
}

} // namespace pellmark::testing
