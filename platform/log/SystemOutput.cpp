/*
 * Chooses the process's output sink from its environment. detectSystemOutput picks journal or
 * stderr, defaultSystemLevel picks the starting level, and makeSystemSink combines them. Every
 * failed check falls back to stderr, so only a fully matching JOURNAL_STREAM selects the journal.
 */
#include "platform/log/SystemOutput.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/log/JournaldSink.hpp"
#include "platform/log/SpdlogLevel.hpp"
#include "platform/log/StderrSink.hpp"

namespace pellmark::log {

namespace {

template <typename Number>
bool parseNumber(std::string_view text, Number& value) noexcept {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both a parse error and trailing text reject, so "12x" and "-3" are refused while "12" is
    // read in full.
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

SystemOutput detectSystemOutput(const char* journalStream, const char* underTest, int errorFd) noexcept {
    // TOLVANE_TEST wins whatever JOURNAL_STREAM says.
    if (underTest != nullptr || journalStream == nullptr) {
        return SystemOutput::standardError;
    }
    const std::string_view stream = journalStream;
    const auto colon = stream.find(':');
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // For example, "8:12345" splits at the first colon into device 8 and inode 12345; a second
    // colon leaves text the inode parse refuses.
    if (colon == std::string_view::npos || !parseNumber(stream.substr(0, colon), device)
        || !parseNumber(stream.substr(colon + 1), inode)) {
        return SystemOutput::standardError;
    }
    struct stat status {};
    // A failing fstat, such as on a closed descriptor, also counts as no match.
    if (fstat(errorFd, &status) != 0 || status.st_dev != device || status.st_ino != inode) {
        return SystemOutput::standardError;
    }
    return SystemOutput::journal;
}

LogLevel defaultSystemLevel(const char* levelSetting) noexcept {
    if (levelSetting != nullptr) {
        if (const auto level = logLevelFromName(levelSetting)) {
            return *level;
        }
    }
#ifdef NDEBUG
    return LogLevel::info;
#else
    return LogLevel::debug;
#endif
}

std::shared_ptr<spdlog::sinks::sink> makeSystemSink() {
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (detectSystemOutput(std::getenv("JOURNAL_STREAM"), std::getenv("TOLVANE_TEST"), STDERR_FILENO)
        == SystemOutput::journal) {
        sink = std::make_shared<JournaldSink>();
    } else {
        sink = std::make_shared<StderrSink>(STDERR_FILENO);
    }
    // The level is set on the sink itself, so the router filters the system output by it until
    // setSystemLevel changes it.
    sink->set_level(toSpdlog(defaultSystemLevel(std::getenv("TOLVANE_LOG_LEVEL"))));
    return sink;
}

} // namespace pellmark::log
