/*
 * Tests the process-wide logger: one logger per category name, each level recorded with its
 * category, captures with their own levels that stop when destroyed, skipped formatting for
 * messages no one receives, a fallback line for format strings that fail, and level names. Most
 * tests raise the minimum level with ScopedMinimumLevel, so the entries they check reach the
 * captures even though the process minimum would drop them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/log/LogCapture.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/LogTestSupport.hpp"

namespace pellmark::log {
namespace {

using testing::CountedArgument;
using testing::ScopedMinimumLevel;

TEST(LoggerTests, OneLoggerPerCategory) {
    const Logger& daemon = logger("daemon");
    EXPECT_EQ(&daemon, &logger("daemon"));
    // A name built at run time finds the same logger, so lookup goes by the category's text.
    EXPECT_EQ(&daemon, &logger(std::string("dae") + "mon"));
    EXPECT_NE(&daemon, &logger("extension"));
    EXPECT_EQ(daemon.category(), "daemon");
    EXPECT_EQ(logger("es-real").category(), "es-real");
}

TEST(LoggerTests, EachLevelIsRecordedWithItsCategory) {
    const struct {
        LogLevel level;
        std::function<void(const Logger&)> call;
    } cases[] = {
        {LogLevel::debug, [](const Logger& l) { l.debug("message {}", 1); }},
        {LogLevel::info, [](const Logger& l) { l.info("message {}", 1); }},
        {LogLevel::notice, [](const Logger& l) { l.notice("message {}", 1); }},
        {LogLevel::error, [](const Logger& l) { l.error("message {}", 1); }},
        {LogLevel::fault, [](const Logger& l) { l.fault("message {}", 1); }},
        {LogLevel::notice, [](const Logger& l) { l.log(LogLevel::notice, "message {}", 1); }},
    };
    // With the minimum at fault, even the debug case is recorded, because the capture's level
    // alone decides what it receives.
    ScopedMinimumLevel quiet(LogLevel::fault);
    for (const auto& c : cases) {
        LogCapture capture;
        c.call(logger("activity-batcher"));
        EXPECT_EQ(capture.entries(), (std::vector<LogEntry>{{c.level, "activity-batcher", "message 1"}}))
            << logLevelName(c.level);
    }
}

TEST(LoggerTests, CaptureKeepsItsOwnLevelAndStopsWhenRemoved) {
    ScopedMinimumLevel quiet(LogLevel::fault);
    const Logger& log = logger("capture-levels");
    // Lives across the inner capture; it gets only error and above, so "one" and "three" never
    // reach it.
    LogCapture errors(LogLevel::error);
    {
        LogCapture everything;
        log.debug("one");
        log.error("two");
        EXPECT_EQ(everything.messages("capture-levels"), (std::vector<std::string>{"one", "two"}));
    }
    log.info("three");
    log.fault("four");
    // "three" is info and the inner capture that took everything is gone, so only "two" and "four"
    // remain.
    EXPECT_EQ(errors.messages("capture-levels"), (std::vector<std::string>{"two", "four"}));
    EXPECT_TRUE(errors.messages("other-category").empty());
    errors.clear();
    EXPECT_TRUE(errors.entries().empty());
}

TEST(LoggerTests, MessagesNobodyReceivesAreNeverFormatted) {
    // The minimum allows error and above; the info capture below widens what counts as enabled
    // only while it exists.
    ScopedMinimumLevel quiet(LogLevel::error);
    const Logger& log = logger("skipped");
    std::atomic<int> formatted{0};
    {
        LogCapture capture(LogLevel::info);
        EXPECT_FALSE(log.enabled(LogLevel::debug));
        EXPECT_TRUE(log.enabled(LogLevel::info));
        // Debug is below both the minimum and the capture, so the argument is never formatted and
        // the count stays 0.
        log.debug("value {}", CountedArgument{&formatted});
        EXPECT_EQ(formatted, 0);
        log.info("value {}", CountedArgument{&formatted});
        EXPECT_EQ(formatted, 1);
        EXPECT_EQ(capture.messages("skipped"), (std::vector<std::string>{"value counted"}));
    }
    // Once the capture is gone info is disabled again, and error stays enabled through the
    // minimum.
    EXPECT_FALSE(log.enabled(LogLevel::info));
    EXPECT_TRUE(log.enabled(LogLevel::error));
}

TEST(LoggerTests, BadFormatLogsAFallbackWithoutTheArguments) {
    ScopedMinimumLevel quiet(LogLevel::fault);
    // Redaction is off, so the secret would appear in plain text if the fallback kept the
    // arguments.
    testing::ScopedRedaction shown(false);
    LogCapture capture;
    const Logger& log = logger("bad-format");
    const std::string secret = "hunter2";
    // Three ways to fail: an argument missing, a spec that does not fit a string, and an unclosed
    // brace; none of them may throw.
    EXPECT_NO_THROW(log.error(fmt::runtime("{} and {}"), secret));
    EXPECT_NO_THROW(log.notice(fmt::runtime("{:d}"), priv(secret)));
    EXPECT_NO_THROW(log.info(fmt::runtime("unclosed {"), 1));

    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 3u);
    const std::pair<LogLevel, std::string> expected[] = {
        {LogLevel::error, "{} and {}"}, {LogLevel::notice, "{:d}"}, {LogLevel::info, "unclosed {"}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, expected[i].first);
        EXPECT_TRUE(entries[i].message.starts_with("Unformattable log message (")) << entries[i].message;
        // The fallback ends with the format string, so each entry can be matched to its call.
        EXPECT_TRUE(entries[i].message.ends_with("): " + expected[i].second)) << entries[i].message;
        EXPECT_EQ(entries[i].message.find(secret), std::string::npos) << entries[i].message;
    }
}

TEST(LoggerTests, LevelNames) {
    // Matching ignores case, "default" means notice, and empty, unknown or almost-right names give
    // no level.
    const std::pair<std::string_view, std::optional<LogLevel>> cases[] = {
        {"trace", LogLevel::trace},  {"debug", LogLevel::debug}, {"info", LogLevel::info},
        {"notice", LogLevel::notice}, {"default", LogLevel::notice}, {"Error", LogLevel::error},
        {"FAULT", LogLevel::fault},   {"warn", std::nullopt},    {"", std::nullopt},
        {"faults", std::nullopt},
    };
    for (const auto& [name, level] : cases) {
        EXPECT_EQ(logLevelFromName(name), level) << name;
    }
    // Each level's name parses back to the same level.
    for (const auto level : {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error,
                             LogLevel::fault}) {
        EXPECT_EQ(logLevelFromName(logLevelName(level)), level);
    }
}

} // namespace
} // namespace pellmark::log
