// What the request service needs of the daemon's live streams: register a
// connection's stream proxy with the activity stream (with its filter) or
// with the alert stream, and pause, resume or end that registration. The
// streams push to the proxy on their own; these calls return at once.
#pragma once

#include "core/model/ActivityFilter.hpp"
#include "foundation/coding/UUID.hpp"
#include "platform/ipc/RemoteProxy.hpp"

namespace pellmark {

class ActivitySubscriptions {
public:
    virtual ~ActivitySubscriptions() = default;
    virtual UUID subscribe(ActivityFilter filter, RemoteProxy appProxy) = 0;
    // Unknown ids are ignored.
    virtual void unsubscribe(const UUID& id) = 0;
    virtual void pause(const UUID& id) = 0;
    virtual void resume(const UUID& id) = 0;
};

class AlertSubscriptions {
public:
    virtual ~AlertSubscriptions() = default;
    virtual UUID subscribe(RemoteProxy appProxy) = 0;
    virtual void unsubscribe(const UUID& id) = 0;
};

} // namespace pellmark
