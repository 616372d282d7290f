// The kernel facility that hands out clients: the fanotify backend in
// production (RealEndpointSecurity), the in-process simulator in tests
// (FakeEndpointSecurity).
#pragma once

#include <memory>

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
};

} // namespace pellmark
