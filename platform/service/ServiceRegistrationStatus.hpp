// Where a service stands with the service manager, in the four states the
// application knows, plus one for a state it cannot place.
#pragma once

#include <string>

namespace pellmark {

enum class ServiceRegistrationStatus {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3,
    unknown = -1,
};

// The integer the application logs and compares (enabled is 1).
int rawValue(ServiceRegistrationStatus status);
// "Not Registered", "Enabled", "Requires Approval", "Not Found", "Unknown".
std::string statusDescription(ServiceRegistrationStatus status);

} // namespace pellmark
