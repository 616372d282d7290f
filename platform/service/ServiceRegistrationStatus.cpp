/*
 * Turns a status into the integer the application logs and into its display text.
 */
#include "platform/service/ServiceRegistrationStatus.hpp"

namespace pellmark {

int rawValue(ServiceRegistrationStatus status) { return static_cast<int>(status); }

std::string statusDescription(ServiceRegistrationStatus status) {
    switch (status) {
    case ServiceRegistrationStatus::notRegistered: return "Not Registered";
    case ServiceRegistrationStatus::enabled: return "Enabled";
    case ServiceRegistrationStatus::requiresApproval: return "Requires Approval";
    case ServiceRegistrationStatus::notFound: return "Not Found";
    // unknown, and any value outside the enum, fall through to "Unknown"; with no default label, a
    // compiler can warn about an enumerator added later and left unhandled.
    case ServiceRegistrationStatus::unknown: break;
    }
    return "Unknown";
}

} // namespace pellmark
