// One logger per category under the subsystem "dev.dromlex.tolvane".
//
//   static const auto& log = pellmark::log::logger("daemon");
//   log.notice("Loaded {} rules for {}", count, pellmark::log::priv(path));
//
// Messages are fmt format strings, checked at compile time when literal;
// fmt::runtime(text) passes one built at run time. Logging never throws: a
// format that does not fit its arguments logs a fallback line instead.
// Nothing here opens a file: journald is a socket and stderr is already open,
// so the guard may log from any thread without raising a permission event.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/log/LogLevel.hpp"
#include "platform/log/Private.hpp"

namespace spdlog {
class logger;
}

namespace pellmark::log {

inline constexpr std::string_view logSubsystem = "dev.dromlex.tolvane";

class LogRouter;

class Logger {
public:
    explicit Logger(std::string category);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& category() const noexcept { return category_; }
    // False when no output would take a message of this level: callers with
    // costly arguments can skip building them.
    bool enabled(LogLevel level) const noexcept;

    template <typename... Args>
    void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const noexcept {
        if (enabled(level)) {
            write(level, format, fmt::make_format_args(args...));
        }
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const noexcept {
        log(LogLevel::debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const noexcept {
        log(LogLevel::info, format, std::forward<Args>(args)...);
    }
    // The platform's default level.
    template <typename... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const noexcept {
        log(LogLevel::notice, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const noexcept {
        log(LogLevel::error, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void fault(fmt::format_string<Args...> format, Args&&... args) const noexcept {
        log(LogLevel::fault, format, std::forward<Args>(args)...);
    }

    // Formats and sends; a format error sends a fallback line naming the
    // format text (never the arguments, which may be private).
    void write(LogLevel level, fmt::string_view format, fmt::format_args args) const noexcept;
    // Sends text that is already the whole message.
    void writeMessage(LogLevel level, std::string_view message) const noexcept;

private:
    std::string category_;
    LogRouter* router_;
    std::shared_ptr<spdlog::logger> logger_;
};

// The logger of a category: created on first request, the same object on
// every later one, from any thread. It lives until the process ends.
const Logger& logger(std::string_view category);

// The minimum level of the process's own output (journald or stderr).
// Capture sinks in tests keep their own level.
void setMinimumLevel(LogLevel level);
LogLevel minimumLevel();

} // namespace pellmark::log
