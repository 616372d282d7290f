/*
 * RealShutdownActions forwards each shutdown step to the shared kernel client and the exit
 * callback given at construction; each pending message is allowed through respondInEventForm.
 */
#include "extension/ShutdownActions.hpp"

#include "extension/RealESClient.hpp"
#include "platform/es/EndpointSecurityClient.hpp"

namespace pellmark {

void respondAllowUncached(EndpointSecurityClient& client, const ESMessage& message) {
    // Uncached, so the kernel does not reuse this shutdown allow for later events.
    respondInEventForm(client, message, esAllowAllFlags, false);
}

void RealShutdownActions::respondToMessage(const ESMessage& message) { respondAllowUncached(*client_, message); }

void RealShutdownActions::unsubscribeAll() { client_->unsubscribeAll(); }

void RealShutdownActions::deleteClient() { client_->deleteClient(); }

} // namespace pellmark
