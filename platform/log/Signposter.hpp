// Marks named intervals and events as trace-level lines of a category:
//   begin activity-persistence-flush id=7: 3 events
//   event activity-persistence-flush-started id=7: 3 events
//   end activity-persistence-flush id=7
// The id ties the lines of one interval together when intervals overlap.
//
// Trace is off unless asked for (TOLVANE_LOG_LEVEL=trace, or a capture in a
// test); then every call costs one atomic load and formats nothing.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/log/Logger.hpp"

namespace pellmark::log {

struct SignpostID {
    std::uint64_t value = 0;

    friend bool operator==(const SignpostID&, const SignpostID&) = default;
};

// A signpost name is a string literal, so an interval can keep it by view
// without copying and without outliving it.
class SignpostName {
public:
    template <std::size_t N>
    consteval SignpostName(const char (&text)[N]) : text_(text, N - 1) {}

    constexpr std::string_view view() const noexcept { return text_; }

private:
    std::string_view text_;
};

struct SignpostInterval {
    SignpostName name;
    SignpostID id;
};

class Signposter {
public:
    // Signposts go to the logger of this category.
    explicit Signposter(std::string_view category);

    const std::string& category() const noexcept { return logger_->category(); }
    bool enabled() const noexcept { return logger_->enabled(LogLevel::trace); }
    // Unique within the process; never the zero id.
    SignpostID makeSignpostID() const noexcept;

    SignpostInterval beginInterval(SignpostName name, SignpostID id) const noexcept {
        return beginInterval(name, id, "");
    }
    template <typename... Args>
    SignpostInterval beginInterval(SignpostName name, SignpostID id, fmt::format_string<Args...> format,
                                   Args&&... args) const noexcept {
        if (enabled()) {
            emit("begin", name.view(), id, format, fmt::make_format_args(args...));
        }
        return SignpostInterval{name, id};
    }

    void emitEvent(SignpostName name, SignpostID id) const noexcept { emitEvent(name, id, ""); }
    template <typename... Args>
    void emitEvent(SignpostName name, SignpostID id, fmt::format_string<Args...> format,
                   Args&&... args) const noexcept {
        if (enabled()) {
            emit("event", name.view(), id, format, fmt::make_format_args(args...));
        }
    }

    void endInterval(const SignpostInterval& interval) const noexcept { endInterval(interval, ""); }
    template <typename... Args>
    void endInterval(const SignpostInterval& interval, fmt::format_string<Args...> format,
                     Args&&... args) const noexcept {
        if (enabled()) {
            emit("end", interval.name.view(), interval.id, format, fmt::make_format_args(args...));
        }
    }

private:
    void emit(std::string_view kind, std::string_view name, SignpostID id, fmt::string_view format,
              fmt::format_args args) const noexcept;

    const Logger* logger_;
};

} // namespace pellmark::log
