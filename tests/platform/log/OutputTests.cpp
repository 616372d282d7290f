/*
 * Tests the log output path. The stderr sink writes one line per message: a UTC timestamp, the
 * level, the subsystem with the category in brackets, then the text. The journald sink builds a
 * fixed list of fields with a syslog priority per level. detectSystemOutput picks the journal only
 * when the stream variable names the device and inode of the given descriptor and no test marker
 * is set. defaultSystemLevel parses a level name and falls back to a level that depends on the
 * build.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>

#include "platform/log/JournaldSink.hpp"
#include "platform/log/LogRouter.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/LogTestSupport.hpp"
#include "platform/log/StderrSink.hpp"
#include "platform/log/SystemOutput.hpp"

namespace pellmark::log {
namespace {

// Appends chunks until read returns 0 (end of file) or -1 (an error, which silently ends the loop
// with what was read so far). End of file comes only once every write end of the pipe is closed,
// so callers must close the write end first or this blocks.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

TEST(OutputTests, StderrSinkWritesOneTimestampedLinePerMessage) {
    // The notice line below still reaches the added sink, so this scoped minimum does not filter
    // sinks added to the router.
    testing::ScopedMinimumLevel quiet(LogLevel::fault);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends from being inherited by any child process started while the
    // test runs.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const auto sink = std::make_shared<StderrSink>(fds[1]);
    LogRouter::shared()->addSink(sink);
    logger("stderr-sink").notice("hello {}", "there");
    logger("stderr-sink").fault("two\nlines");
    // Once removed, the sink must not receive the "not written" fault on the next line, and the
    // expected text checks that it never appears.
    LogRouter::shared()->removeSink(sink.get());
    logger("stderr-sink").fault("not written");
    ::close(fds[1]);
    const std::string output = readAll(fds[0]);
    ::close(fds[0]);

    // Digits vary with the time; compare the shape.
    std::string shape = output;
    // Every digit becomes '9', so any timestamp compares equal to the pattern below. It also
    // rewrites digits in the message text, which is why the messages contain none. The embedded
    // newline of "two\nlines" is written as is, not escaped.
    std::replace_if(shape.begin(), shape.end(), [](char c) { return c >= '0' && c <= '9'; }, '9');
    EXPECT_EQ(shape, "9999-99-99T99:99:99.999Z notice dev.dromlex.tolvane[stderr-sink]: hello there\n"
                     "9999-99-99T99:99:99.999Z fault dev.dromlex.tolvane[stderr-sink]: two\nlines\n")
        << output;
}

TEST(OutputTests, JournalFieldsCarrySubsystemCategoryAndPriority) {
    const std::pair<LogLevel, std::string> priorities[] = {
        {LogLevel::trace, "7"}, {LogLevel::debug, "7"}, {LogLevel::info, "6"},
        {LogLevel::notice, "5"}, {LogLevel::error, "3"}, {LogLevel::fault, "2"},
    };
    for (const auto& [level, priority] : priorities) {
        // The "%" and newline pass through untouched, the message gets a "[category] " prefix, and
        // both trace and debug map to priority 7.
        const auto fields = JournaldSink::fields(level, "es-real", "100% done\nsecond line");
        const std::vector<std::string> expected = {
            "MESSAGE=[es-real] 100% done\nsecond line",
            "PRIORITY=" + priority,
            std::string("SYSLOG_IDENTIFIER=") + program_invocation_short_name,
            "TOLVANE_SUBSYSTEM=dev.dromlex.tolvane",
            "TOLVANE_CATEGORY=es-real",
        };
        EXPECT_EQ(fields, expected) << logLevelName(level);
    }
}

TEST(OutputTests, JournalOnlyWhenStderrIsTheJournalStreamOutsideTests) {
    char path[] = "/tmp/log-output-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    // JOURNAL_STREAM holds "device:inode" in decimal, so this is the value that matches the
    // temporary file's descriptor.
    const std::string matching = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    const std::string otherInode = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
    // A trailing "x" checks that the parser rejects extra characters rather than stopping at the
    // first non-digit.
    const std::string trailing = matching + "x";

    const struct {
        const char* journalStream;
        const char* underTest;
        SystemOutput expected;
    } cases[] = {
        {matching.c_str(), nullptr, SystemOutput::journal},
        {matching.c_str(), "1", SystemOutput::standardError},
        {otherInode.c_str(), nullptr, SystemOutput::standardError},
        {nullptr, nullptr, SystemOutput::standardError},
        {"", nullptr, SystemOutput::standardError},
        {"12", nullptr, SystemOutput::standardError},
        {"12:", nullptr, SystemOutput::standardError},
        {":34", nullptr, SystemOutput::standardError},
        {trailing.c_str(), nullptr, SystemOutput::standardError},
    };
    for (const auto& c : cases) {
        // The second case shows a set test marker forces standard error even when the stream
        // matches.
        EXPECT_EQ(detectSystemOutput(c.journalStream, c.underTest, fd), c.expected)
            << (c.journalStream ? c.journalStream : "(unset)") << " test=" << (c.underTest ? c.underTest : "(unset)");
    }
    // A negative descriptor cannot be examined with fstat, so even a well-formed stream value
    // falls back to standard error.
    EXPECT_EQ(detectSystemOutput(matching.c_str(), nullptr, -1), SystemOutput::standardError);
    ::close(fd);
}

TEST(OutputTests, SystemLevelFromTheEnvironmentOrTheBuild) {
#ifdef NDEBUG
    // Builds with NDEBUG default to info, all others to debug.
    const LogLevel buildDefault = LogLevel::info;
#else
    const LogLevel buildDefault = LogLevel::debug;
#endif
    EXPECT_EQ(defaultSystemLevel(nullptr), buildDefault);
    // An unknown name falls back to the build default rather than failing.
    EXPECT_EQ(defaultSystemLevel("bogus"), buildDefault);
    EXPECT_EQ(defaultSystemLevel("trace"), LogLevel::trace);
    // The name "default" maps to notice, not to the build default.
    EXPECT_EQ(defaultSystemLevel("default"), LogLevel::notice);
}

} // namespace
} // namespace pellmark::log
