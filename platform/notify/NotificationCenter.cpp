/*
 * Holds the single name check that every notification center runs before it posts, registers or
 * prepares a name.
 */
#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

void validateNotificationName(std::string_view name) {
    const bool valid = !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
                       name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
    if (!valid) throw NotifyError("Invalid notification name: " + std::string(name));
}

} // namespace pellmark
