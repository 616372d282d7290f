// The production backend: each client is a fanotify group of class
// FAN_CLASS_CONTENT asking for FAN_OPEN_PERM on the configured scope. It
// needs CAP_SYS_ADMIN; without it creation fails with "not permitted", the
// Linux counterpart of a missing privacy grant.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/es/ESClock.hpp"
#include "platform/es/EndpointSecurity.hpp"
#include "platform/es/ExecutableIdentity.hpp"
#include "platform/es/ExecutableIdentityCache.hpp"
#include "platform/es/FanotifyMark.hpp"

namespace pellmark {

class RealEndpointSecurity final : public EndpointSecurity {
public:
    struct Options {
        std::vector<FanotifyMark> scope;
        // Without one, every process reads as unsigned.
        std::shared_ptr<ExecutableIdentityProvider> identities;
        std::chrono::nanoseconds answerDeadline = std::chrono::seconds(2);
        // Events waiting for the handler; each holds an open descriptor, so
        // the bound also bounds the descriptors in use. Beyond it events are
        // allowed unseen (and counted).
        std::size_t queueCapacity = 1024;
        std::size_t cacheCapacity = 16384;
        std::size_t identityCacheCapacity = 4096;
        ESClock clock = esSteadyClock();
        // The rename watch's program (TolvaneNameWatch), run as a child of
        // this process. Without one no file is left unasked, whatever the
        // scope's switches say.
        std::string nameWatchProgram;
    };

    explicit RealEndpointSecurity(Options options);

    ESNewClientOutcome newClient(ESMessageHandler handler) override;
    ESNewClientOutcome newClientAnsweringEarly(ESMessageHandler handler, ESEarlyAnswer early) override;

private:
    Options options_;
    std::shared_ptr<ExecutableIdentityCache> identities_;
};

// The creation result for an errno of fanotify_init.
ESNewClientResult esNewClientResultForFanotifyError(int error);

} // namespace pellmark
