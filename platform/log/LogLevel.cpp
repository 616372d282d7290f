/*
 * Translates levels to and from names through one table, and to syslog priorities through a
 * switch. Name lookup scans the table in order, so the first entry for a level is its printed
 * name. Because "default" sits after "notice", it is accepted on input but never printed.
 */
#include "platform/log/LogLevel.hpp"

#include <syslog.h>

#include <array>
#include <utility>

namespace pellmark::log {

namespace {

constexpr std::array<std::pair<std::string_view, LogLevel>, 7> kNames{{
    {"trace", LogLevel::trace},
    {"debug", LogLevel::debug},
    {"info", LogLevel::info},
    {"notice", LogLevel::notice},
    {"default", LogLevel::notice},
    {"error", LogLevel::error},
    {"fault", LogLevel::fault},
}};

bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII A to Z, so "DEBUG" equals "debug" while every other byte must match
        // exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view logLevelName(LogLevel level) noexcept {
    for (const auto& [name, value] : kNames) {
        if (value == level) {
            return name;
        }
    }
    // Reached only for a value outside the enum, such as one cast from an int.
    return "unknown";
}

std::optional<LogLevel> logLevelFromName(std::string_view name) noexcept {
    for (const auto& [candidate, value] : kNames) {
        if (equalIgnoringCase(candidate, name)) {
            return value;
        }
    }
    return std::nullopt;
}

int syslogPriority(LogLevel level) noexcept {
    switch (level) {
    // Syslog has nothing below debug, so trace and debug share LOG_DEBUG, and fault goes to
    // LOG_CRIT.
    case LogLevel::trace:
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    // Only for values outside the enum, which no case matches.
    return LOG_NOTICE;
}

} // namespace pellmark::log
