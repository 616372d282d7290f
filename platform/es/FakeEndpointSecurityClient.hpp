// The simulator's client: the shared client machinery fed by tests instead
// of the kernel. Tests deliver messages (built with ESMessageBuilders.hpp) on
// the client's delivery thread, read what was answered, and script the
// failures of subscribing and muting. Every call is journalled in order.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/es/ESClientCore.hpp"
#include "platform/es/EndpointSecurityClient.hpp"
#include "platform/es/SimulatedDelivery.hpp"

namespace pellmark {

enum class FakeESCall { subscribe, unsubscribeAll, muteProcess, mutePath, clearCache, deleteClient };

class FakeEndpointSecurityClient final : public EndpointSecurityClient {
public:
    FakeEndpointSecurityClient(ESMessageHandler handler, ESClientCore::Settings settings);
    ~FakeEndpointSecurityClient() override;

    ESReturn subscribe(std::span<const ESKernelEventType> events) override;
    ESReturn unsubscribeAll() override;
    ESReturn muteProcess(const ESAuditToken& process) override;
    ESReturn mutePath(std::string_view path, ESMutePathType type) override;
    ESReturn clearCache() override;
    ESRespondResult respondFlagsResult(const ESMessage& message, std::uint32_t flags, bool cache) override;
    ESRespondResult respondAuthResult(const ESMessage& message, ESAuthResult result, bool cache) override;
    ESReturn deleteClient() override;
    ESClientStatistics statistics() const override;

    // Hands a copy of the message to the client as the kernel would; the
    // record shows what became of it.
    std::shared_ptr<SimulatedDelivery> deliver(ESMessage message);

    // Scripted failures: from now on these calls fail and change nothing.
    void failSubscribe();
    void failMuteProcess();
    void failMutePath(std::string path);

    std::vector<FakeESCall> calls() const;
    // What the successful calls established, in call order.
    std::vector<ESKernelEventType> subscribedEvents() const;
    std::vector<ESAuditToken> mutedProcesses() const;
    std::vector<std::string> mutedPaths() const;
    bool isDeleted() const;

    // The watchdog's sweep at the simulator's virtual time.
    std::size_t expireOverdue() { return core_->expireOverdue(); }

private:
    // Journals the call; an error when the client is deleted or a scripted
    // failure applies.
    ESReturn record(FakeESCall call, bool scriptedFailure);

    std::shared_ptr<ESClientCore> core_;
    mutable std::mutex mutex_;
    std::vector<FakeESCall> calls_;              // guarded by mutex_
    std::vector<ESKernelEventType> subscribedEvents_;  // guarded by mutex_
    std::vector<ESAuditToken> mutedProcesses_;   // guarded by mutex_
    std::vector<std::string> mutedPaths_;        // guarded by mutex_
    bool failSubscribe_ = false;                 // guarded by mutex_
    bool failMuteProcess_ = false;               // guarded by mutex_
    std::set<std::string, std::less<>> failingMutePaths_; // guarded by mutex_
    bool deleted_ = false;                       // guarded by mutex_
};

} // namespace pellmark
