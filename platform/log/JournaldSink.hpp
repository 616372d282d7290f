// Sends each message to journald with its own fields, so the journal can be
// filtered by them (journalctl TOLVANE_CATEGORY=daemon):
//   MESSAGE=[category] text, PRIORITY=<syslog priority>,
//   SYSLOG_IDENTIFIER=<program name>, TOLVANE_SUBSYSTEM=dev.dromlex.tolvane,
//   TOLVANE_CATEGORY=<category>.
// The journal is reached through its socket, never by opening a file.
#pragma once

#include <spdlog/sinks/sink.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/log/LogLevel.hpp"

namespace pellmark::log {

class JournaldSink final : public spdlog::sinks::sink {
public:
    // The "NAME=value" fields of one message.
    static std::vector<std::string> fields(LogLevel level, std::string_view category, std::string_view text);

    void log(const spdlog::details::log_msg& message) override;
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

} // namespace pellmark::log
