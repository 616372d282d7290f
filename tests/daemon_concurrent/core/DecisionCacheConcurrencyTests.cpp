// The decision cache from several threads at once, as the extension
// handler's connections call it: no lookup goes uncounted, the bound holds,
// and the summary line is never logged twice for the same thousand lookups.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "daemon/cache/DecisionCache.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark::decision_cache_concurrency_tests {
namespace {

constexpr int threadCount = 6;
constexpr int lookupsPerThread = 5000;
constexpr std::int64_t capacity = 32;

CacheKey sharedKey(int n) {
    return CacheKey{.processPath = "/usr/bin/p" + std::to_string(n % 3), .targetPath = "/t/" + std::to_string(n % 48)};
}

TEST(DecisionCacheConcurrencyTests, CountersAndBoundHoldUnderConcurrentUse) {
    log::LogCapture capture;
    DecisionCache cache(capacity);
    std::barrier start(threadCount);
    std::atomic<int> linesLogged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < lookupsPerThread; ++i) {
                const int n = i * 7 + t;
                cache.set(sharedKey(n), (n % 2) ? Decision::allow() : Decision::deny());
                cache.get(sharedKey(n + 5));
                if (i % 16 == 0) cache.invalidate(sharedKey(n + 1).targetPath);
                if (i % 64 == 0) cache.remove(sharedKey(n + 2));
                if (i % 256 == 0) {
                    EXPECT_LE(cache.metrics().currentSize, capacity);
                }
                if (cache.logMetricsIfNeeded()) ++linesLogged;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    const CacheMetrics metrics = cache.metrics();
    constexpr std::uint64_t lookups = std::uint64_t{threadCount} * lookupsPerThread;
    EXPECT_EQ(metrics.hits + metrics.misses, lookups);
    EXPECT_LE(metrics.currentSize, capacity);
    EXPECT_EQ(metrics.capacity, capacity);
    // Never twice for the same thousand lookups, and none left unlogged: the
    // check after the last lookup has seen every one.
    EXPECT_GE(linesLogged.load(), 1);
    EXPECT_LE(linesLogged.load(), static_cast<int>(lookups / 1000));
    EXPECT_FALSE(cache.logMetricsIfNeeded());
    EXPECT_EQ(capture.messages("cache").size(), static_cast<std::size_t>(linesLogged.load()));
}

} // namespace
} // namespace pellmark::decision_cache_concurrency_tests
