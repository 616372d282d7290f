/*
 * Guards each health-endpoint message with forwarding(), which compares this proxy's generation
 * with the shared current one. A message goes to the target only while the two match and no
 * mismatch has ever been seen. The shared atomic is only read here, so whoever registers endpoints
 * moves it forward. stale_ latches the first mismatch, so the failure handler runs at most once
 * per proxy.
 */
#include "daemon/CurrentEndpointProxy.hpp"

namespace pellmark {

CurrentEndpointProxy::CurrentEndpointProxy(std::shared_ptr<ExtensionHealthProtocol> target, std::uint64_t generation,
                                           std::shared_ptr<const std::atomic<std::uint64_t>> current,
                                           FailureHandler onStale)
    : target_(std::move(target)), generation_(generation), current_(std::move(current)),
      onStale_(std::move(onStale)) {}

bool CurrentEndpointProxy::forwarding() {
    // A proxy that was once marked stale keeps refusing even if current_ later holds its
    // generation again.
    if (current_->load() == generation_) return !stale_.load();
    // exchange lets exactly one caller report, even when calls race. For example, with generation
    // 3 and current moved to 4, the first call reports and returns false, and later calls return
    // false silently. onStale_ may be empty.
    if (!stale_.exchange(true) && onStale_) onStale_("the extension's health endpoint was replaced or went away");
    return false;
}

void CurrentEndpointProxy::heartbeat() {
    if (forwarding()) target_->heartbeat();
}

void CurrentEndpointProxy::retryEndpointSecurityStartup() {
    if (forwarding()) target_->retryEndpointSecurityStartup();
}

void CurrentEndpointProxy::markUnhealthy(std::string reason) {
    if (forwarding()) target_->markUnhealthy(std::move(reason));
}

void CurrentEndpointProxy::syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) {
    // During a chunked push, a replacement cuts the sequence off at the next chunk, and
    // syncComplete is then dropped too.
    if (forwarding()) target_->syncRulesChunk(std::move(chunk), index, total);
}

void CurrentEndpointProxy::syncComplete() {
    if (forwarding()) target_->syncComplete();
}

void CurrentEndpointProxy::clearRulesAndDecisions() {
    if (forwarding()) target_->clearRulesAndDecisions();
}

void CurrentEndpointProxy::setDefaultHandling(std::string defaultRaw, std::string signedRaw, std::string untrustedRaw) {
    if (forwarding()) target_->setDefaultHandling(std::move(defaultRaw), std::move(signedRaw), std::move(untrustedRaw));
}

void CurrentEndpointProxy::setProtectionPaused(bool paused) {
    if (forwarding()) target_->setProtectionPaused(paused);
}

void CurrentEndpointProxy::setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) {
    if (forwarding()) target_->setDaemonIdentity(pid, pidVersion);
}

} // namespace pellmark
