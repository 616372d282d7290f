// A proxy bound to one registration of the extension's health endpoint. It
// forwards while that registration is the current one and drops every
// message from the moment a newer registration replaced it or it went away,
// telling its failure handler once. So a rule push or a heartbeat that began
// for an endpoint never goes on half-way to the endpoint that replaced it;
// the newer endpoint receives its own push.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "xpc/ExtensionHealthProtocol.hpp"

namespace pellmark {

class CurrentEndpointProxy final : public ExtensionHealthProtocol {
public:
    using FailureHandler = std::function<void(const std::string& reason)>;

    // `current` holds the generation of the registered endpoint (0: none).
    CurrentEndpointProxy(std::shared_ptr<ExtensionHealthProtocol> target, std::uint64_t generation,
                         std::shared_ptr<const std::atomic<std::uint64_t>> current, FailureHandler onStale);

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
    // True while the registration is current. Generations only grow, so a
    // proxy that found itself stale stays stale.
    bool forwarding();

    const std::shared_ptr<ExtensionHealthProtocol> target_;
    const std::uint64_t generation_;
    const std::shared_ptr<const std::atomic<std::uint64_t>> current_;
    const FailureHandler onStale_;
    std::atomic<bool> stale_{false};
};

} // namespace pellmark
