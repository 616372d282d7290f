// Where the rule push finds the extension: one proxy per registered health
// endpoint, how many endpoints are registered, and the mark that an
// endpoint has received a whole rule set. ExtensionHealthMonitor is the one
// the daemon runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xpc/ExtensionHealthProtocol.hpp"

namespace pellmark {

struct ExtensionProxy {
    // Reaches only the endpoint it was made for; once that endpoint is
    // replaced or gone, its messages are dropped.
    std::shared_ptr<ExtensionHealthProtocol> proxy;
    // The registration that endpoint came with.
    std::uint64_t generation = 0;
};

class ExtensionProxyProvider {
public:
    // Told, with why, of every message through a proxy that is not
    // delivered. Copies of the handler are kept by the proxies and by each
    // message on its way, nowhere else: once the caller has dropped the
    // proxies, the last copy goes when every message sent through them has
    // been written to the extension's socket or has failed.
    using FailureHandler = std::function<void(const std::string& reason)>;

    virtual ~ExtensionProxyProvider() = default;

    // Fresh proxies, in registration order; sending nothing.
    virtual std::vector<ExtensionProxy> currentProxies(FailureHandler onFailure) = 0;
    virtual std::int64_t connectionCount() const = 0;
    // The endpoint of that registration has its rule set. Nothing happens
    // when the endpoint was replaced or is gone meanwhile.
    virtual void markSynced(std::uint64_t generation) = 0;
};

} // namespace pellmark
