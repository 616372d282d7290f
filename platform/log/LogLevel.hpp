// The levels a message can be logged at, matching the unified-logging levels
// the rest of the system was written against, plus trace for signposts.
#pragma once

#include <optional>
#include <string_view>

namespace pellmark::log {

enum class LogLevel {
    trace,  // signposts only; off unless asked for
    debug,
    info,
    notice, // the platform's "default" level
    error,
    fault,
};

// "trace", "debug", "info", "notice", "error", "fault".
std::string_view logLevelName(LogLevel level) noexcept;
// Accepts every name above and "default" for notice, in any case.
std::optional<LogLevel> logLevelFromName(std::string_view name) noexcept;
// The syslog priority journald files the message under.
int syslogPriority(LogLevel level) noexcept;

} // namespace pellmark::log
