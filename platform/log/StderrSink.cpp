/*
 * Formats each message as one UTC-stamped text line in a memory buffer. It then hands the whole
 * buffer to writeAll, which loops over write until every byte is out or an error other than EINTR
 * stops it.
 */
#include "platform/log/StderrSink.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/log/Logger.hpp"
#include "platform/log/SpdlogLevel.hpp"

namespace pellmark::log {

namespace {

void writeAll(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A short write advances through the remaining bytes, and EINTR retries the same call.
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // nowhere left to report it
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

void StderrSink::log(const spdlog::details::log_msg& message) {
    using namespace std::chrono;
    const auto sinceEpoch = message.time.time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count();
    // Milliseconds within the current second: 5678 ms since the epoch gives 5 seconds for gmtime_r
    // and 678 here.
    const auto millis = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    std::tm utc{};
    // gmtime_r is the reentrant form, so threads logging at once do not share a static tm.
    gmtime_r(&seconds, &utc);

    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z {} {}[", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis,
                   logLevelName(fromSpdlog(message.level)), logSubsystem);
    // Category and text are appended raw, not through the format string, so braces in them are
    // never interpreted.
    line.append(message.logger_name);
    line.append(std::string_view("]: "));
    line.append(message.payload);
    line.push_back('\n');
    writeAll(fd_, line.data(), line.size());
}

} // namespace pellmark::log
