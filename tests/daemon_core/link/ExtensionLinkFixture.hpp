// Fixtures of the daemon's extension-link tests: an extension health
// endpoint served in this process over a real anonymous listener, recording
// every message it receives; the one place the tests make the monitor's
// connections; and an io_context run by the test thread next to a manual
// executor with virtual time, so sockets are real and timers are not.
#pragma once


#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/ExtensionHealthMonitor.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "xpc/ExportedProtocolObject.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"

namespace pellmark::testing {

// Every message as one line, in the order received: "identity PID VERSION",
// "heartbeat", "retry", "unhealthy REASON", "paused 0|1", "handling A B C",
// "chunk INDEX/TOTAL", "complete", "clear".
class RecordingExtension final : public ExtensionHealthProtocol {
public:
    void heartbeat() override { record("heartbeat"); }
    void retryEndpointSecurityStartup() override { record("retry"); }
    void markUnhealthy(std::string reason) override { record("unhealthy " + reason); }
    void syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) override {
        std::lock_guard lock(mutex_);
        lines_.push_back("chunk " + std::to_string(index) + "/" + std::to_string(total));
        chunks_.push_back(std::move(chunk));
    }
    void syncComplete() override { record("complete"); }
    void clearRulesAndDecisions() override { record("clear"); }
    void setDefaultHandling(std::string defaultRaw, std::string signedRaw, std::string untrustedRaw) override {
        record("handling " + defaultRaw + " " + signedRaw + " " + untrustedRaw);
    }
    void setProtectionPaused(bool paused) override { record(paused ? "paused 1" : "paused 0"); }
    void setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) override {
        record("identity " + std::to_string(pid) + " " + std::to_string(pidVersion));
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines other than the identity and heartbeats: what pushes sent.
    std::vector<std::string> pushLines() const {
        std::vector<std::string> pushed;
        for (const auto& line : lines()) {
            if (line != "heartbeat" && line.rfind("identity ", 0) != 0) pushed.push_back(line);
        }
        return pushed;
    }
    std::size_t count(const std::string& line) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    std::vector<Bytes> chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        chunks_.clear();
    }

private:
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_; // guarded by mutex_
    std::vector<Bytes> chunks_;      // guarded by mutex_
};

// An extension's health endpoint in this process: an anonymous listener
// whose connections deliver to one RecordingExtension.
class InProcessEndpoint {
public:
    explicit InProcessEndpoint(EventLoop& loop) : listener_(IpcListener::anonymous(loop)) {
        listener_->setAcceptHandler([state = state_](const std::shared_ptr<IpcConnection>& connection) {
            connection->setExportedInterface(ExtensionHealthProtocol::interface());
            connection->setExportedObject(
                std::make_shared<ExportedProtocolObject<ExtensionHealthProtocol>>(state->extension));
            std::lock_guard lock(state->mutex);
            state->accepted.push_back(connection);
            return true;
        });
        listener_->resume();
    }
    ~InProcessEndpoint() { close(); }
    InProcessEndpoint(const InProcessEndpoint&) = delete;
    InProcessEndpoint& operator=(const InProcessEndpoint&) = delete;

    IpcEndpoint endpoint() const { return listener_->endpoint(); }
    const RecordingExtension& received() const { return *state_->extension; }
    RecordingExtension& received() { return *state_->extension; }
    std::size_t acceptedCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->accepted.size();
    }
    // The extension went away: its connections close and nobody answers on
    // the endpoint any more.
    void close() {
        listener_->invalidate();
        std::vector<std::shared_ptr<IpcConnection>> accepted;
        {
            std::lock_guard lock(state_->mutex);
            accepted.swap(state_->accepted);
        }
        for (const auto& connection : accepted) connection->invalidate();
    }

private:
    struct State {
        std::shared_ptr<RecordingExtension> extension = std::make_shared<RecordingExtension>();
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<IpcConnection>> accepted; // guarded by mutex
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<IpcListener> listener_;
};

// The one place the tests make the monitor's connections.
inline ExtensionHealthMonitor::Connector connectorOn(EventLoop& loop, IpcConnectionLimits limits = {}) {
    return [&loop, limits](IpcEndpoint endpoint) {
        return IpcConnection::toEndpoint(loop, std::move(endpoint), limits);
    };
}

// Sockets on an event loop the test thread runs; timers and the daemon's
// serial executors on virtual time. Members outlive what the test builds on
// them: the executor is destroyed last.
class ExtensionLinkFixture {
public:
    // Runs both until the condition holds, or the (real-time) limit passes.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            executor.runUntilIdle();
            io.poll();
            executor.runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            io.runOne(std::chrono::milliseconds(5));
        }
    }
    // Runs only the sockets: work posted to the executor waits.
    bool runSocketsUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            io.poll();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            io.runOne(std::chrono::milliseconds(5));
        }
    }
    // Lets whatever is already on its way arrive: runs both for a while.
    void settle(std::chrono::milliseconds period = std::chrono::milliseconds(200)) {
        runUntil([] { return false; }, period);
    }
    // Moves virtual time, then lets the messages that sent arrive.
    void advance(std::chrono::nanoseconds by) {
        executor.advance(by);
        io.poll();
    }

    ManualExecutor executor;
    std::shared_ptr<ContinuousSleeper> sleeper = std::make_shared<ContinuousSleeper>(executor);
    EventLoop io;
};

} // namespace pellmark::testing
