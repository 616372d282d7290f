// One subscriber to the kernel's authorisation events, shaped like the
// client the extension drives: subscribe, mute, answer, clear the answer
// cache, delete.
//
// The handler runs on the client's one delivery thread, one message at a
// time. Every authorisation is answered exactly once: by the handler through
// respondFlagsResult / respondAuthResult, or by the layer itself (allow, not
// reusable) when the message is released unanswered, when it stalls past the
// client's deadline, or when the client is deleted with it pending.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/es/ESClientStatistics.hpp"
#include "platform/es/ESMessage.hpp"
#include "platform/es/ESTypes.hpp"

namespace pellmark {

using ESMessageHandler = std::function<void(const ESMessage&)>;
// Called on the thread that reads the kernel, before an event is handed to
// the handler's thread: answers it as the handler would and returns true, or
// returns false having done nothing with it. It must never open a file or
// wait on anything but a short lock.
using ESEarlyAnswer = std::function<bool(const ESMessage&)>;

class EndpointSecurityClient {
public:
    virtual ~EndpointSecurityClient() = default;

    // Adds event types to those delivered; an empty list is an error.
    virtual ESReturn subscribe(std::span<const ESKernelEventType> events) = 0;
    virtual ESReturn unsubscribeAll() = 0;
    // Events of a muted process or executable path are allowed at once and
    // never reach the handler.
    virtual ESReturn muteProcess(const ESAuditToken& process) = 0;
    virtual ESReturn mutePath(std::string_view path, ESMutePathType type) = 0;
    // Forgets every reusable answer.
    virtual ESReturn clearCache() = 0;
    // Opens only: the access granted (esAllowAllFlags allows, 0 denies).
    virtual ESRespondResult respondFlagsResult(const ESMessage& message, std::uint32_t flags, bool cache) = 0;
    // Opens only: allows, reusably, and asks the kernel to stop asking about
    // this file, for any process, until the next clearCache(). The caller
    // vouches that every process would be allowed this file. A backend that
    // cannot ignore files (or refuses this one) still allows reusably.
    virtual ESRespondResult respondAllowIgnoringFile(const ESMessage& message) {
        return respondFlagsResult(message, esAllowAllFlags, true);
    }
    // Every authorisation but an open.
    virtual ESRespondResult respondAuthResult(const ESMessage& message, ESAuthResult result, bool cache) = 0;
    // Allows everything pending or queued, stops delivery and gives the
    // kernel side back. Later calls of any operation fail; the destructor
    // deletes a client that is still live.
    virtual ESReturn deleteClient() = 0;

    virtual ESClientStatistics statistics() const = 0;
};

} // namespace pellmark
