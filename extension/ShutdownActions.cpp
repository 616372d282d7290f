#include "extension/ShutdownActions.hpp"

#include "platform/es/EndpointSecurityClient.hpp"

namespace pellmark {

void respondAllowUncached(EndpointSecurityClient& client, const ESMessage& message) {
    if (message.eventType == ESKernelEventType::authOpen) {
        client.respondFlagsResult(message, esAllowAllFlags, false);
    } else {
        client.respondAuthResult(message, ESAuthResult::allow, false);
    }
}

void RealShutdownActions::respondToMessage(const ESMessage& message) { respondAllowUncached(*client_, message); }

void RealShutdownActions::unsubscribeAll() { client_->unsubscribeAll(); }

void RealShutdownActions::deleteClient() { client_->deleteClient(); }

} // namespace pellmark
