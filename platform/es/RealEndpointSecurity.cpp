/*
 * Creates fanotify-backed clients: each call opens a fresh fanotify group and an eventfd, then
 * hands both to a FanotifyClient together with the configured scope, the handler, the settings and
 * the identity cache. An empty scope is refused before any descriptor is opened. A failing
 * fanotify_init is mapped to an ESNewClientResult through esNewClientResultForFanotifyError. The
 * identity cache is built once in the constructor and shared by every client this object creates.
 */
#include "platform/es/RealEndpointSecurity.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/es/ESLog.hpp"
#include "platform/es/FanotifyClient.hpp"

namespace pellmark {

// Any errno other than these three, or no error at all, maps to errInternal.
ESNewClientResult esNewClientResultForFanotifyError(int error) {
    switch (error) {
    case EPERM: return ESNewClientResult::errNotPermitted;
    case EMFILE: return ESNewClientResult::errTooManyClients;
    case EINVAL: return ESNewClientResult::errInvalidArgument;
    default: return ESNewClientResult::errInternal;
    }
}

// The cache reads options_ rather than options because options has already been moved from; this
// works only because options_ is declared before identities_.
RealEndpointSecurity::RealEndpointSecurity(Options options)
    : options_(std::move(options)),
      identities_(std::make_shared<ExecutableIdentityCache>(options_.identities, options_.identityCacheCapacity)) {}

ESNewClientOutcome RealEndpointSecurity::newClient(ESMessageHandler handler) {
    return newClientAnsweringEarly(std::move(handler), {});
}

ESNewClientOutcome RealEndpointSecurity::newClientAnsweringEarly(ESMessageHandler handler, ESEarlyAnswer early) {
    // Checked before fanotify_init, so this failure has no descriptor to close.
    if (options_.scope.empty()) {
        esLogger().error("Cannot create a fanotify client: no scope to watch is configured");
        return {ESNewClientResult::errInvalidArgument, nullptr};
    }
    // O_NONBLOCK on the event descriptors: the kernel opens every file it
    // reports, and opening a FIFO without it would wait for a writer.
    constexpr unsigned int groupFlags = FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK;
    constexpr unsigned int eventFlags = O_RDONLY | O_LARGEFILE | O_CLOEXEC | O_NONBLOCK;
    const int groupFd = ::fanotify_init(groupFlags, eventFlags);
    if (groupFd < 0) {
        // errno is saved first because the logging call may change it.
        const int error = errno;
        esLogger().error("fanotify_init failed: {}", std::strerror(error));
        return {esNewClientResultForFanotifyError(error), nullptr};
    }
    // The eventfd is the reader's wake-up descriptor; if it cannot be made, the group descriptor
    // is still unowned and must be closed by hand.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        esLogger().error("Cannot create the fanotify reader's wake-up descriptor: {}", std::strerror(errno));
        ::close(groupFd);
        return {ESNewClientResult::errInternal, nullptr};
    }
    ESClientCore::Settings settings;
    settings.answerDeadline = options_.answerDeadline;
    settings.queueCapacity = options_.queueCapacity;
    settings.cacheCapacity = options_.cacheCapacity;
    settings.clock = options_.clock;
    settings.answerEarly = std::move(early);
    // From here the FanotifyGroup owns groupFd, and wakeFd goes to the client.
    auto client = std::make_shared<FanotifyClient>(std::make_shared<FanotifyGroup>(groupFd), wakeFd, options_.scope,
                                                   std::move(handler), std::move(settings), identities_,
                                                   options_.nameWatchProgram);
    esLogger().info("Fanotify client created");
    return {ESNewClientResult::success, std::move(client)};
}

} // namespace pellmark
