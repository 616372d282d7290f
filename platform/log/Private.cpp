/*
 * Keeps the process-wide redaction switch in an atomic created on first use. Its first value comes
 * from the build type, overridden by TOLVANE_LOG_PRIVATE.
 */
#include "platform/log/Private.hpp"

#include <atomic>
#include <cstdlib>

namespace pellmark::log {

namespace {

bool redactedByDefault() noexcept {
#ifdef NDEBUG
    bool redacted = true;
#else
    bool redacted = false;
#endif
    if (const char* setting = std::getenv("TOLVANE_LOG_PRIVATE")) {
        const std::string_view value = setting;
        if (value == "show" || value == "1") {
            redacted = false;
        } else if (value == "redact" || value == "0") {
            redacted = true;
        }
    }
    // A value other than the four recognised ones leaves the build default in place.
    return redacted;
}

std::atomic<bool>& redactionFlag() noexcept {
    // The static is initialised once, thread-safely, on the first call, so later changes to the
    // environment are not seen.
    static std::atomic<bool> flag{redactedByDefault()};
    return flag;
}

} // namespace

bool privateValuesRedacted() noexcept {
    return redactionFlag().load(std::memory_order_relaxed);
}

bool setPrivateValuesRedacted(bool redacted) noexcept {
    // The exchange hands back the old value, letting a test restore it afterwards.
    return redactionFlag().exchange(redacted, std::memory_order_relaxed);
}

} // namespace pellmark::log
