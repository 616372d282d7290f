// Records what is logged while it exists, for tests:
//
//   pellmark::log::LogCapture capture;
//   runTheCode();
//   EXPECT_EQ(capture.messages("daemon"), (std::vector<std::string>{"Started"}));
//
// It receives every message at or above its own level (trace by default, so
// signposts too) whatever the minimum level of the system output, and stops
// receiving before its destructor returns. Several captures may coexist.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/LogLevel.hpp"

namespace pellmark::log {

struct LogEntry {
    LogLevel level;
    std::string category;
    std::string message;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

class LogCapture {
public:
    explicit LogCapture(LogLevel minimum = LogLevel::trace);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // In the order they were logged.
    std::vector<LogEntry> entries() const;
    // The texts logged under one category, in order.
    std::vector<std::string> messages(std::string_view category) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

} // namespace pellmark::log
