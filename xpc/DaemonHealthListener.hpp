// The extension's server of ExtensionHealthProtocol: the daemon's way in.
//
// State it owns: the anonymous listener whose endpoint is handed to the
// daemon at registration, and the heartbeat record (under stateMutex_).
// Rule pushes and settings go on to the RuleSyncDelegate (held weakly), the
// retry request and the daemon's identity to two hooks; all of them are
// called on the delivery queue of the daemon's connection, outside every
// lock. Every connection is accepted and pinned to the daemon by the peer
// requirement, which is checked before any of its messages reaches this
// object; accepted connections are not remembered, so a restarted daemon
// simply connects again through the same endpoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "platform/ipc/IpcEndpoint.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"
#include "xpc/RuleSyncDelegate.hpp"

namespace pellmark {

class EventLoop;

class DaemonHealthListener final : public ExtensionHealthProtocol,
                                   public std::enable_shared_from_this<DaemonHealthListener> {
public:
    using Clock = std::function<ContinuousClock::time_point()>;
    using Duration = std::chrono::nanoseconds;
    using DaemonIdentityHook = std::function<void(std::int32_t pid, std::uint32_t pidVersion)>;

    static constexpr Duration defaultUnhealthyThreshold = std::chrono::seconds(6);

    // `daemonRequirement` pins every accepted peer (std::invalid_argument
    // when null). The endpoint exists at once; connections through it wait
    // until start(). `clock` empty: the continuous clock.
    static std::shared_ptr<DaemonHealthListener> create(EventLoop& loop,
                                                        std::shared_ptr<const PeerRequirement> daemonRequirement,
                                                        Duration unhealthyThreshold, Clock clock = {});

    DaemonHealthListener(const DaemonHealthListener&) = delete;
    DaemonHealthListener& operator=(const DaemonHealthListener&) = delete;
    ~DaemonHealthListener() override;

    IpcEndpoint endpoint() const { return listener_->endpoint(); }
    // Both idempotent.
    void start();
    void stop();

    // A heartbeat younger than the threshold and no unhealthy mark since.
    bool isHealthy() const;
    std::optional<Duration> timeSinceLastHeartbeat() const;

    void setRuleSyncDelegate(std::weak_ptr<RuleSyncDelegate> delegate);
    void setOnEndpointSecurityRetryRequested(std::function<void()> hook);
    void setOnDaemonIdentity(DaemonIdentityHook hook);

    // ExtensionHealthProtocol: what the daemon's messages arrive as.
    void heartbeat() override;
    void retryEndpointSecurityStartup() override;
    void markUnhealthy(std::string reason) override;
    void syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) override;
    void syncComplete() override;
    void clearRulesAndDecisions() override;
    void setDefaultHandling(std::string defaultRaw, std::string signedRaw, std::string untrustedRaw) override;
    void setProtectionPaused(bool paused) override;
    void setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) override;

private:
    struct HealthState {
        std::optional<ContinuousClock::time_point> lastHeartbeat;
        bool daemonMarkedUnhealthy = false;
        std::optional<std::string> unhealthyReason;
        bool isStarted = false;
    };
    struct Hooks {
        std::weak_ptr<RuleSyncDelegate> ruleSyncDelegate;
        std::function<void()> onEndpointSecurityRetryRequested;
        DaemonIdentityHook onDaemonIdentity;
    };

    DaemonHealthListener(std::shared_ptr<IpcListener> listener, std::shared_ptr<const PeerRequirement> requirement,
                         Duration unhealthyThreshold, Clock clock);

    bool accept(const std::shared_ptr<IpcConnection>& connection);
    // The delegate for one message; logs `missingText` when there is none.
    std::shared_ptr<RuleSyncDelegate> delegateOrLog(const char* missingText) const;
    Hooks hooks() const;

    const std::shared_ptr<IpcListener> listener_;
    const std::shared_ptr<const PeerRequirement> requirement_;
    const Duration unhealthyThreshold_;
    const Clock clock_;

    mutable std::mutex stateMutex_;
    HealthState state_; // guarded by stateMutex_

    // Set during start-up, read per message; a lock of their own so a late
    // setter is no data race.
    mutable std::mutex hooksMutex_;
    Hooks hooks_; // guarded by hooksMutex_
};

} // namespace pellmark
