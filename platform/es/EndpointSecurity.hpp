// The kernel facility that hands out clients: the fanotify backend in
// production (RealEndpointSecurity), the in-process simulator in tests
// (FakeEndpointSecurity).
#pragma once

#include <memory>
#include <utility>

#include "platform/es/ESTypes.hpp"
#include "platform/es/EndpointSecurityClient.hpp"

namespace pellmark {

struct ESNewClientOutcome {
    ESNewClientResult result = ESNewClientResult::errInternal;
    // Present only with success (and even then it may be missing, which the
    // caller must treat as a failure).
    std::shared_ptr<EndpointSecurityClient> client;
};

class EndpointSecurity {
public:
    virtual ~EndpointSecurity() = default;
    virtual ESNewClientOutcome newClient(ESMessageHandler handler) = 0;
    // The same, with events that need no waiting offered to `early` first.
    // A backend without early answers delivers everything to `handler`.
    virtual ESNewClientOutcome newClientAnsweringEarly(ESMessageHandler handler, ESEarlyAnswer early) {
        (void)early;
        return newClient(std::move(handler));
    }
};

} // namespace pellmark
