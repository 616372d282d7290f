// Plain text lines on an already open descriptor (stderr in production):
//   2025-01-02T03:04:05.678Z notice dev.dromlex.tolvane[daemon]: message
// Each line goes out in one write, so lines from several threads do not
// interleave on a pipe. Times are UTC: local time would read the time-zone
// file on first use, and this sink must never open a file.
#pragma once

#include <spdlog/sinks/sink.h>

namespace pellmark::log {

class StderrSink final : public spdlog::sinks::sink {
public:
    // The descriptor stays owned by the caller.
    explicit StderrSink(int fd) noexcept : fd_(fd) {}

    void log(const spdlog::details::log_msg& message) override;
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    int fd_;
};

} // namespace pellmark::log
