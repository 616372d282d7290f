/*
 * Each subscribe wraps the connection's remote proxy in a shared AppStreamProxyAdapter and
 * registers it with the activity dispatcher (with its filter) or the alert dispatcher, returning
 * that dispatcher's subscription id.
 */
#include "daemon/AppStreamConnections.hpp"

#include "xpc/AppStreamProxyAdapter.hpp"

namespace pellmark {

UUID ActivityStreamConnections::subscribe(ActivityFilter filter, RemoteProxy appProxy) {
    return dispatcher_->subscribe(std::move(filter), std::make_shared<AppStreamProxyAdapter>(std::move(appProxy)));
}

UUID AlertStreamConnections::subscribe(RemoteProxy appProxy) {
    return dispatcher_->subscribe(std::make_shared<AppStreamProxyAdapter>(std::move(appProxy)));
}

} // namespace pellmark
