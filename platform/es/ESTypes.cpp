/*
 * Checks an open's requested access bits against an answer's granted ones.
 */
#include "platform/es/ESTypes.hpp"

namespace pellmark {

bool esOpenPermitted(std::uint32_t granted, std::uint32_t requested) {
    // Granted esOpenRead with request zero needs both bits, so it fails.
    const std::uint32_t asked = requested == 0 ? (esOpenRead | esOpenWrite) : requested;
    return (asked & ~granted) == 0;
}

} // namespace pellmark
