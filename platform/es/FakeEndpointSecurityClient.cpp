/*
 * Implements the test client as a journal and failure switch in front of an ESClientCore. The
 * management calls (subscribing, muting, clearing the cache) take mutex_ and journal themselves
 * through record. Only when the client is not deleted and no scripted failure applies do they
 * update the observable lists and forward to the core. Answers and statistics go straight to the
 * core, unjournalled. deliver wraps a message so the test can see whether it reached the handler,
 * and deleteClient, also run by the destructor, shuts the core down once.
 */
#include "platform/es/FakeEndpointSecurityClient.hpp"

namespace pellmark {

FakeEndpointSecurityClient::FakeEndpointSecurityClient(ESMessageHandler handler, ESClientCore::Settings settings)
    : core_(ESClientCore::start(std::move(handler), std::move(settings))) {}

FakeEndpointSecurityClient::~FakeEndpointSecurityClient() {
    // After an explicit delete this returns an error, which is ignored; the core is shut down only
    // once.
    deleteClient();
}

ESReturn FakeEndpointSecurityClient::record(FakeESCall call, bool scriptedFailure) {
    // Failed calls are journalled too, so calls() shows every attempt in order; the caller holds
    // mutex_.
    calls_.push_back(call);
    return deleted_ || scriptedFailure ? ESReturn::error : ESReturn::success;
}

ESReturn FakeEndpointSecurityClient::subscribe(std::span<const ESKernelEventType> events) {
    std::lock_guard lock(mutex_);
    // An empty event list fails like a scripted failure and leaves the subscription unchanged.
    if (record(FakeESCall::subscribe, failSubscribe_ || events.empty()) != ESReturn::success) {
        return ESReturn::error;
    }
    // Events accumulate across calls; unsubscribeAll does not remove them from this list.
    subscribedEvents_.insert(subscribedEvents_.end(), events.begin(), events.end());
    core_->subscribe(events);
    return ESReturn::success;
}

ESReturn FakeEndpointSecurityClient::unsubscribeAll() {
    std::lock_guard lock(mutex_);
    if (record(FakeESCall::unsubscribeAll, false) != ESReturn::success) {
        return ESReturn::error;
    }
    core_->unsubscribeAll();
    return ESReturn::success;
}

ESReturn FakeEndpointSecurityClient::muteProcess(const ESAuditToken& process) {
    std::lock_guard lock(mutex_);
    if (record(FakeESCall::muteProcess, failMuteProcess_) != ESReturn::success) {
        return ESReturn::error;
    }
    mutedProcesses_.push_back(process);
    core_->muteProcess(process);
    return ESReturn::success;
}

ESReturn FakeEndpointSecurityClient::mutePath(std::string_view path, ESMutePathType) {
    std::lock_guard lock(mutex_);
    // The transparent comparator lets the string_view be looked up without building a string; the
    // mute type is ignored.
    if (record(FakeESCall::mutePath, failingMutePaths_.contains(path)) != ESReturn::success) {
        return ESReturn::error;
    }
    mutedPaths_.emplace_back(path);
    core_->mutePath(path);
    return ESReturn::success;
}

ESReturn FakeEndpointSecurityClient::clearCache() {
    std::lock_guard lock(mutex_);
    if (record(FakeESCall::clearCache, false) != ESReturn::success) {
        return ESReturn::error;
    }
    core_->clearCache();
    return ESReturn::success;
}

ESRespondResult FakeEndpointSecurityClient::respondFlagsResult(const ESMessage& message, std::uint32_t flags,
                                                               bool cache) {
    // Answers take no lock, are not journalled and do not check deleted_; the result is whatever
    // the core reports.
    return core_->respond(message, ESAnswer::withFlags(flags, cache));
}

ESRespondResult FakeEndpointSecurityClient::respondAuthResult(const ESMessage& message, ESAuthResult result,
                                                              bool cache) {
    return core_->respond(message, ESAnswer::withAuthResult(result, cache));
}

ESReturn FakeEndpointSecurityClient::deleteClient() {
    {
        std::lock_guard lock(mutex_);
        if (deleted_) {
            // A second delete is not journalled.
            return ESReturn::error;
        }
        calls_.push_back(FakeESCall::deleteClient);
        deleted_ = true;
    }
    // Shutdown runs after the lock is released, so client calls made meanwhile can still take
    // mutex_ and, with deleted_ set, fail.
    core_->shutdown();
    return ESReturn::success;
}

ESClientStatistics FakeEndpointSecurityClient::statistics() const {
    return core_->statistics();
}

std::shared_ptr<SimulatedDelivery> FakeEndpointSecurityClient::deliver(ESMessage message) {
    // The message and its record share one copy; the ticket holds the record, and the completion
    // callback settles it with whether the handler was reached.
    auto delivered = std::make_shared<ESMessage>(std::move(message));
    auto record = std::make_shared<SimulatedDelivery>(delivered);
    core_->submit(delivered, std::make_unique<SimulatedTicket>(record),
                  [record](bool reachedHandler) { record->settle(reachedHandler); });
    return record;
}

void FakeEndpointSecurityClient::failSubscribe() {
    std::lock_guard lock(mutex_);
    // Applies to later calls only; what earlier calls established stays.
    failSubscribe_ = true;
}

void FakeEndpointSecurityClient::failMuteProcess() {
    std::lock_guard lock(mutex_);
    failMuteProcess_ = true;
}

void FakeEndpointSecurityClient::failMutePath(std::string path) {
    std::lock_guard lock(mutex_);
    failingMutePaths_.insert(std::move(path));
}

std::vector<FakeESCall> FakeEndpointSecurityClient::calls() const {
    std::lock_guard lock(mutex_);
    // Accessors return copies taken under the lock, so the test reads a consistent snapshot while
    // delivery goes on.
    return calls_;
}

std::vector<ESKernelEventType> FakeEndpointSecurityClient::subscribedEvents() const {
    std::lock_guard lock(mutex_);
    return subscribedEvents_;
}

std::vector<ESAuditToken> FakeEndpointSecurityClient::mutedProcesses() const {
    std::lock_guard lock(mutex_);
    return mutedProcesses_;
}

std::vector<std::string> FakeEndpointSecurityClient::mutedPaths() const {
    std::lock_guard lock(mutex_);
    return mutedPaths_;
}

bool FakeEndpointSecurityClient::isDeleted() const {
    std::lock_guard lock(mutex_);
    return deleted_;
}

} // namespace pellmark
