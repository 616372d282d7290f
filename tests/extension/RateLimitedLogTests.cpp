// Hot-path error lines: at most one per key per 60 s on the clock given.
#include <gtest/gtest.h>

#include <chrono>

#include "extension/ExtensionTestSupport.hpp"
#include "extension/RateLimitedLog.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

using namespace std::chrono_literals;

TEST(RateLimitedLogTest, WritesOneLinePerKeyPerMinute) {
    testing::ManualClock clock;
    log::LogCapture capture;
    RateLimitedLog limited(log::logger("rate-limit-test"), clock.function());

    // (time since the first line, key, whether it is written)
    const struct {
        std::chrono::milliseconds at;
        const char* key;
        bool written;
    } steps[] = {
        {0ms, "suspend-guard", true},
        {0ms, "suspend-guard", false},
        {0ms, "protocol-mismatch", true}, // keys are independent
        {59'999ms, "suspend-guard", false},
        {60'000ms, "suspend-guard", true},
        {60'000ms, "protocol-mismatch", true},
        {119'999ms, "suspend-guard", false},
        // A refused line does not restart the minute.
        {120'000ms, "suspend-guard", true},
    };
    std::chrono::milliseconds now = 0ms;
    std::vector<std::string> expected;
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step);
        clock.advance(s.at - now);
        now = s.at;
        const std::string text = "line " + std::to_string(step++);
        EXPECT_EQ(limited.write(text, s.key), s.written);
        if (s.written) expected.push_back(text);
    }
    EXPECT_EQ(capture.messages("rate-limit-test"), expected);
    for (const auto& entry : capture.entries()) {
        if (entry.category == "rate-limit-test") {
            EXPECT_EQ(entry.level, log::LogLevel::error);
        }
    }
}

} // namespace
} // namespace pellmark
