/*
 * Stress tests for the logging layer under threads. In the first test, eight threads write at once
 * through per-thread loggers, a shared category and a signposter, and a single LogCapture must
 * hold every entry with each thread's order kept. In the second, captures are created and
 * destroyed over and over while other threads keep logging, and each capture may only ever hold
 * whole "churn"/"steady" entries. Both tests hold a ScopedMinimumLevel for their whole length, and
 * the first also turns on redaction so that priv() arguments render as "<private>".
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/log/LogCapture.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/LogTestSupport.hpp"
#include "platform/log/Signposter.hpp"

namespace pellmark::log {
namespace {

using testing::ScopedMinimumLevel;

constexpr int kThreads = 8;
constexpr int kMessages = 300;

TEST(ConcurrencyTests, ThreadsLoggingAtOnceLoseNothingAndKeepTheirOrder) {
    ScopedMinimumLevel quiet(LogLevel::fault);
    testing::ScopedRedaction redacted(true);
    LogCapture capture;
    // Each thread stores the address it got for "shared-category". Comparing every slot with
    // shared[0] after the joins proves that concurrent lookups of one name return one Logger. Each
    // thread writes only its own index, and the slots are read only after join.
    std::vector<const Logger*> shared(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &shared] {
            const Logger& own = logger("thread-" + std::to_string(t));
            shared[t] = &logger("shared-category");
            const Signposter signposter("thread-signposts");
            for (int i = 0; i < kMessages; ++i) {
                own.info("message {} secret={}", i, priv(t));
                shared[t]->debug("from {}", t);
                signposter.emitEvent("tick", signposter.makeSignpostID());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(shared[t], shared[0]);
        // For each thread the expected list runs in order from "message 0 secret=<private>" to
        // "message 299 secret=<private>", because redaction hides priv(t).
        std::vector<std::string> expected;
        for (int i = 0; i < kMessages; ++i) {
            expected.push_back("message " + std::to_string(i) + " secret=<private>");
        }
        EXPECT_EQ(capture.messages("thread-" + std::to_string(t)), expected) << t;
    }
    EXPECT_EQ(capture.messages("shared-category").size(), std::size_t{kThreads * kMessages});
    EXPECT_EQ(capture.messages("thread-signposts").size(), std::size_t{kThreads * kMessages});
    // Each iteration logs three entries (info, debug and a signpost event), so the total is 3 × 8
    // × 300 = 7200.
    EXPECT_EQ(capture.entries().size(), std::size_t{3 * kThreads * kMessages});
}

TEST(ConcurrencyTests, CapturesComeAndGoWhileOtherThreadsLog) {
    ScopedMinimumLevel quiet(LogLevel::fault);
    constexpr int kLoggers = 4;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kLoggers; ++t) {
        threads.emplace_back([&finished] {
            const Logger& log = logger("churn");
            for (int i = 0; i < kMessages; ++i) {
                log.info("{}", "steady");
            }
            ++finished;
        });
    }
    // Each pass builds a fresh capture while the loggers are still writing. Whatever that capture
    // caught must equal a complete info entry for "churn" with text "steady".
    while (finished.load() < kLoggers) {
        LogCapture capture;
        std::this_thread::yield();
        for (const auto& entry : capture.entries()) {
            ASSERT_EQ(entry, (LogEntry{LogLevel::info, "churn", "steady"}));
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

} // namespace
} // namespace pellmark::log
