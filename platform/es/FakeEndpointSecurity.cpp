/*
 * Simulates creating kernel event clients for tests: each creation takes the next scripted result
 * or builds a FakeEndpointSecurityClient whose core reads a shared virtual clock. The simulator
 * records every attempt and holds clients only weakly, and advanceTime alone moves the clock and
 * runs the clients' deadline sweeps.
 */
#include "platform/es/FakeEndpointSecurity.hpp"

namespace pellmark {

FakeEndpointSecurity::FakeEndpointSecurity(Options options)
    : options_(options), virtualNanoseconds_(std::make_shared<std::atomic<std::int64_t>>(0)) {}

ESNewClientOutcome FakeEndpointSecurity::newClient(ESMessageHandler handler) {
    return newClientAnsweringEarly(std::move(handler), {});
}

ESNewClientOutcome FakeEndpointSecurity::newClientAnsweringEarly(ESMessageHandler handler, ESEarlyAnswer early) {
    std::lock_guard lock(mutex_);
    if (!scripted_.empty()) {
        const ESNewClientResult result = scripted_.front();
        scripted_.pop_front();
        attempts_.push_back(result);
        return {result, nullptr};
    }
    attempts_.push_back(ESNewClientResult::success);

    ESClientCore::Settings settings;
    settings.answerDeadline = options_.answerDeadline;
    settings.queueCapacity = options_.queueCapacity;
    settings.cacheCapacity = options_.cacheCapacity;
    // The lambda holds its own share of the counter, so a client's clock stays valid even if the
    // simulator is destroyed first.
    settings.clock = [time = virtualNanoseconds_] {
        return ESTimePoint(std::chrono::nanoseconds(time->load(std::memory_order_acquire)));
    };
    // With no watchdog thread, overdue answers expire only when advanceTime calls expireOverdue.
    settings.watchdogThread = false;
    settings.answerEarly = std::move(early);
    auto client = std::make_shared<FakeEndpointSecurityClient>(std::move(handler), std::move(settings));
    clients_.push_back(client);
    return {ESNewClientResult::success, client};
}

void FakeEndpointSecurity::scriptClientCreation(ESNewClientResult result) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(result);
}

std::vector<ESNewClientResult> FakeEndpointSecurity::creationAttempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

std::shared_ptr<FakeEndpointSecurityClient> FakeEndpointSecurity::latestClient() const {
    std::lock_guard lock(mutex_);
    return clients_.empty() ? nullptr : clients_.back().lock();
}

void FakeEndpointSecurity::advanceTime(std::chrono::nanoseconds by) {
    // Time moves before the sweep, so each client's sweep sees the new value.
    virtualNanoseconds_->fetch_add(by.count(), std::memory_order_acq_rel);
    std::vector<std::shared_ptr<FakeEndpointSecurityClient>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : clients_) {
            if (auto client = weak.lock()) {
                live.push_back(std::move(client));
            }
        }
    }
    for (const auto& client : live) {
        client->expireOverdue();
    }
}

} // namespace pellmark
