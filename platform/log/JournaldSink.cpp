/*
 * Writes each spdlog message to the systemd journal as separate structured fields; the category
 * appears both in the message text and in a field of its own.
 */
#include "platform/log/JournaldSink.hpp"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cerrno>

#include "platform/log/Logger.hpp"
#include "platform/log/SpdlogLevel.hpp"

namespace pellmark::log {

std::vector<std::string> JournaldSink::fields(LogLevel level, std::string_view category, std::string_view text) {
    std::vector<std::string> result;
    result.reserve(5);
    // For example, category "ipc" and text "x" give "MESSAGE=[ipc] x".
    result.push_back(fmt::format("MESSAGE=[{}] {}", category, text));
    result.push_back(fmt::format("PRIORITY={}", syslogPriority(level)));
    result.push_back(fmt::format("SYSLOG_IDENTIFIER={}", program_invocation_short_name));
    result.push_back(fmt::format("TOLVANE_SUBSYSTEM={}", logSubsystem));
    result.push_back(fmt::format("TOLVANE_CATEGORY={}", category));
    return result;
}

void JournaldSink::log(const spdlog::details::log_msg& message) {
    // spdlog's strings are not NUL-terminated, so they are passed as sized views.
    const auto entries = fields(fromSpdlog(message.level), {message.logger_name.data(), message.logger_name.size()},
                                {message.payload.data(), message.payload.size()});
    std::vector<iovec> vectors;
    vectors.reserve(entries.size());
    for (const auto& entry : entries) {
        // The const_cast only satisfies iovec's type; the strings in entries outlive the send.
        vectors.push_back(iovec{const_cast<char*>(entry.data()), entry.size()});
    }
    // Lengths travel with each field, so newlines and '%' in the text are safe.
    sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
}

} // namespace pellmark::log
