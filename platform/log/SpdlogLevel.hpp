// Our levels map one to one onto spdlog's: notice travels as warn and fault
// as critical, and come back unchanged.
#pragma once

#include <spdlog/common.h>

#include "platform/log/LogLevel.hpp"

namespace pellmark::log {

constexpr spdlog::level::level_enum toSpdlog(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::trace:
        return spdlog::level::trace;
    case LogLevel::debug:
        return spdlog::level::debug;
    case LogLevel::info:
        return spdlog::level::info;
    case LogLevel::notice:
        return spdlog::level::warn;
    case LogLevel::error:
        return spdlog::level::err;
    case LogLevel::fault:
        return spdlog::level::critical;
    }
    return spdlog::level::warn;
}

constexpr LogLevel fromSpdlog(spdlog::level::level_enum level) noexcept {
    switch (level) {
    case spdlog::level::trace:
        return LogLevel::trace;
    case spdlog::level::debug:
        return LogLevel::debug;
    case spdlog::level::info:
        return LogLevel::info;
    case spdlog::level::err:
        return LogLevel::error;
    case spdlog::level::critical:
        return LogLevel::fault;
    default:
        return LogLevel::notice;
    }
}

} // namespace pellmark::log
