/*
 * Signposter turns intervals and events into trace-level log lines of the form "begin|event|end
 * <name> id=<n>", with ": <message>" appended when a format is given, all under the signposter's
 * category. beginInterval returns a value holding the name and id, which endInterval takes back.
 * While trace is off nothing is formatted or emitted, and a format that fails at run time keeps
 * the line with the raw format in place of the message.
 */
#include <gtest/gtest.h>

#include "platform/log/LogCapture.hpp"
#include "platform/log/LogTestSupport.hpp"
#include "platform/log/Signposter.hpp"

namespace pellmark::log {
namespace {

using testing::CountedArgument;
using testing::ScopedMinimumLevel;

TEST(SignposterTests, IntervalsAndEventsAreTraceLinesCarryingTheirId) {
    // The capture constructed with no level still records trace lines under a fault minimum; the
    // second test shows that a capture at debug leaves trace off.
    ScopedMinimumLevel quiet(LogLevel::fault);
    LogCapture capture;
    const Signposter signposter("activity-persistence");
    EXPECT_EQ(signposter.category(), "activity-persistence");

    const SignpostID first = signposter.makeSignpostID();
    const SignpostID second = signposter.makeSignpostID();
    // SignpostID{} is the null id; the two ids made here are neither null nor equal.
    EXPECT_NE(first, SignpostID{});
    EXPECT_NE(first, second);

    const auto flush = signposter.beginInterval("activity-persistence-flush", first);
    signposter.emitEvent("activity-persistence-flush-started", first, "{} events", 3);
    const auto receive = signposter.beginInterval("activity-daemon-receive", second, "limit={} offset={}", 50, 0);
    // Intervals need not nest: flush ends while receive is still open, and the lines appear in
    // call order.
    signposter.endInterval(flush);
    signposter.emitEvent("activity-daemon-decoded", second);
    signposter.endInterval(receive, "{} events", 2);

    const auto a = std::to_string(first.value);
    const auto b = std::to_string(second.value);
    const std::vector<std::string> expected = {
        "begin activity-persistence-flush id=" + a,
        "event activity-persistence-flush-started id=" + a + ": 3 events",
        "begin activity-daemon-receive id=" + b + ": limit=50 offset=0",
        "end activity-persistence-flush id=" + a,
        "event activity-daemon-decoded id=" + b,
        "end activity-daemon-receive id=" + b + ": 2 events",
    };
    EXPECT_EQ(capture.messages("activity-persistence"), expected);
    for (const auto& entry : capture.entries()) {
        EXPECT_EQ(entry.level, LogLevel::trace);
    }
}

TEST(SignposterTests, NothingIsFormattedWhileTraceIsOff) {
    // With the minimum at info and the only capture at debug, nothing takes trace lines, so
    // enabled() is false.
    ScopedMinimumLevel quiet(LogLevel::info);
    LogCapture capture(LogLevel::debug);
    const Signposter signposter("activity-batcher");
    std::atomic<int> formatted{0};

    EXPECT_FALSE(signposter.enabled());
    const SignpostID id = signposter.makeSignpostID();
    // The CountedArgument values feed the counter, which must still be 0 afterwards: arguments are
    // not formatted while trace is off.
    const auto interval = signposter.beginInterval("activity-batcher-flush", id, "{}", CountedArgument{&formatted});
    signposter.emitEvent("batch-flush-started", id, "{}", CountedArgument{&formatted});
    signposter.endInterval(interval, "{}", CountedArgument{&formatted});

    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(capture.entries().empty());
    // Even when disabled, beginInterval still returns the name and id it was given.
    EXPECT_EQ(interval.id, id);
    EXPECT_EQ(interval.name.view(), "activity-batcher-flush");
}

TEST(SignposterTests, BadMessageFormatKeepsTheSignpost) {
    ScopedMinimumLevel quiet(LogLevel::fault);
    LogCapture capture;
    const Signposter signposter("activity-dispatcher");
    const SignpostID id = signposter.makeSignpostID();
    // fmt::runtime skips the compile-time check, so "{} of {}" with one argument fails only at run
    // time; the event line keeps its prefix and id and shows "unformattable message: " followed by
    // the raw format.
    signposter.emitEvent("activity-stream-dispatch-started", id, fmt::runtime("{} of {}"), 4);
    EXPECT_EQ(capture.messages("activity-dispatcher"),
              (std::vector<std::string>{"event activity-stream-dispatch-started id=" + std::to_string(id.value)
                                        + ": unformattable message: {} of {}"}));
}

} // namespace
} // namespace pellmark::log
