// The in-process simulator of the kernel facility, for tests. Clients it
// creates deliver whatever the test hands them; time is virtual, so the
// answer deadline passes only when the test advances it. Creation results
// can be scripted, including "not permitted" (the missing-privilege path).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/es/EndpointSecurity.hpp"
#include "platform/es/FakeEndpointSecurityClient.hpp"

namespace pellmark {

class FakeEndpointSecurity final : public EndpointSecurity {
public:
    struct Options {
        std::chrono::nanoseconds answerDeadline = std::chrono::seconds(2);
        std::size_t queueCapacity = 1024;
        std::size_t cacheCapacity = 16384;
    };

    FakeEndpointSecurity() : FakeEndpointSecurity(Options{}) {}
    explicit FakeEndpointSecurity(Options options);

    ESNewClientOutcome newClient(ESMessageHandler handler) override;
    ESNewClientOutcome newClientAnsweringEarly(ESMessageHandler handler, ESEarlyAnswer early) override;

    // The next creation returns this result, in the order scripted; a
    // scripted success returns no client. Unscripted creations succeed.
    void scriptClientCreation(ESNewClientResult result);
    // Every creation attempt so far, with the result it got.
    std::vector<ESNewClientResult> creationAttempts() const;

    // The most recent client created, while someone still holds it.
    std::shared_ptr<FakeEndpointSecurityClient> latestClient() const;

    // Moves virtual time on and lets the watchdog of every live client act.
    void advanceTime(std::chrono::nanoseconds by);

private:
    Options options_;
    std::shared_ptr<std::atomic<std::int64_t>> virtualNanoseconds_;
    mutable std::mutex mutex_;
    std::deque<ESNewClientResult> scripted_;                         // guarded by mutex_
    std::vector<ESNewClientResult> attempts_;                        // guarded by mutex_
    std::vector<std::weak_ptr<FakeEndpointSecurityClient>> clients_; // guarded by mutex_
};

} // namespace pellmark
