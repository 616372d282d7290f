// Scoped switches of the process-wide log settings, restored on exit.
#pragma once

#include <atomic>
#include <string_view>

#include <fmt/format.h>

#include "platform/log/Logger.hpp"
#include "platform/log/Private.hpp"

namespace pellmark::log::testing {

class ScopedMinimumLevel {
public:
    explicit ScopedMinimumLevel(LogLevel level) : previous_(minimumLevel()) { setMinimumLevel(level); }
    ~ScopedMinimumLevel() { setMinimumLevel(previous_); }
    ScopedMinimumLevel(const ScopedMinimumLevel&) = delete;
    ScopedMinimumLevel& operator=(const ScopedMinimumLevel&) = delete;

private:
    LogLevel previous_;
};

class ScopedRedaction {
public:
    explicit ScopedRedaction(bool redacted) : previous_(setPrivateValuesRedacted(redacted)) {}
    ~ScopedRedaction() { setPrivateValuesRedacted(previous_); }
    ScopedRedaction(const ScopedRedaction&) = delete;
    ScopedRedaction& operator=(const ScopedRedaction&) = delete;

private:
    bool previous_;
};

// An argument that counts how often it was formatted, to prove that a
// message nobody receives is never built.
struct CountedArgument {
    std::atomic<int>* formatted;
};

} // namespace pellmark::log::testing

template <>
struct fmt::formatter<pellmark::log::testing::CountedArgument> : fmt::formatter<std::string_view> {
    auto format(const pellmark::log::testing::CountedArgument& argument, fmt::format_context& context) const {
        ++*argument.formatted;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};
